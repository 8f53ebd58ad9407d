// Flushed printing to standard output and standard error.
#include "driver/console_print.h"

#include <cstdarg>
#include <cstdio>

namespace {

int PrintFlushed(std::FILE* stream, const char* format, va_list args) {
    int printed = std::vfprintf(stream, format, args);
    std::fflush(stream);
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

int PrintOut(const std::string& text) { return PrintOut("%s", text.c_str()); }

void PrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintFlushed(stderr, format, args);
    va_end(args);
}
