// The command line: switches, positional arguments and the WAD file name.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    bool testMode = false; // "/t": build and report, don't rewrite the file
    bool quiet = false;    // "/q": no tree trail, no spinner
    std::vector<std::string> positional; // file, then an optional level
};

// Switches lead; the first other argument and all after it are positional.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// A file name and at most one level, or the usage text is due.
bool HasUsableArguments(const CommandLine& commandLine);

// ASCII a to z made upper case; other bytes stay.
std::string UpperCaseAscii(std::string text);

// The longest file name the program opens, without the terminator.
constexpr size_t kMaxFileNameLength = 255;

// The argument upper-cased, with ".WAD" appended unless it ends in it; empty
// when the result would be longer than kMaxFileNameLength.
std::string FormWadFileName(const std::string& argument);
