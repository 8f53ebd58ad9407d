// Printing to standard output that reaches the console before it returns.
#pragma once

#include <string>

namespace quorbit {

// The progress display draws on the same line with its own escape sequences,
// so nothing may linger in the stdout buffer behind its back. Each gives the
// number of characters printed.
[[gnu::format(printf, 1, 2)]] int PrintOut(const char* format, ...);
int PrintOut(const std::string& text);

[[gnu::format(printf, 1, 2)]] void PrintErr(const char* format, ...);

// The errno of the first write to standard output that failed (a full disk,
// a closed pipe), or 0.
int StandardOutputFault();

} // namespace quorbit
