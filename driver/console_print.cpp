// Flushed printing to standard output and standard error.
#include "driver/console_print.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace quorbit {

namespace {

int outputFault = 0; // errno of the first failed write to standard output

int PrintFlushed(std::FILE* stream, const char* format, va_list args) {
    // Cleared so that a value left by an earlier call isn't recorded as this write's fault.
    errno = 0;
    int printed = std::vfprintf(stream, format, args);
    bool failed = printed < 0;
    // The flush stands left of the || so that it runs even after a failed vfprintf.
    failed = std::fflush(stream) != 0 || failed;
    // EIO stands in when errno stayed 0, since an outputFault of 0 means no failure.
    if (failed && stream == stdout && outputFault == 0) outputFault = errno != 0 ? errno : EIO;
    return printed;
}

} // namespace

int PrintOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int printed = PrintFlushed(stdout, format, args);
    va_end(args);
    return printed;
}

// Passed as an argument, not as the format, so a % in the text prints as it is.
int PrintOut(const std::string& text) { return PrintOut("%s", text.c_str()); }

void PrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintFlushed(stderr, format, args);
    va_end(args);
}

int StandardOutputFault() {
    // Also catches output that didn't go through PrintFlushed; a fault already recorded is kept.
    if (outputFault == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) outputFault = errno != 0 ? errno : EIO;
    return outputFault;
}

} // namespace quorbit
