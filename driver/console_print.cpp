// Flushed printing to standard output and standard error.
#include "driver/console_print.h"

#include <cstdarg>
#include <cstdio>

namespace {

void PrintFlushed(std::FILE* stream, const char* format, va_list args) {
    std::vfprintf(stream, format, args);
    std::fflush(stream);
}

} // namespace

void PrintOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintFlushed(stdout, format, args);
    va_end(args);
}

void PrintOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void PrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintFlushed(stderr, format, args);
    va_end(args);
}
