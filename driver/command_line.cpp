// Reading of the switches and positional arguments, and forming the file name.
#include "driver/command_line.h"

namespace {

bool IsSwitch(const char* argument, char letter) {
    return argument[0] == '/' && (argument[1] == letter || argument[1] == letter - 'a' + 'A') &&
           argument[2] == '\0';
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    int i = 1;
    for (; i < argc; ++i) {
        if (IsSwitch(argv[i], 't')) result.testMode = true;
        else if (IsSwitch(argv[i], 'q')) result.quiet = true;
        else break;
    }
    for (; i < argc; ++i) result.positional.emplace_back(argv[i]);
    return result;
}

bool HasUsableArguments(const CommandLine& commandLine) {
    return !commandLine.positional.empty() && commandLine.positional.size() <= 2;
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string FormWadFileName(const std::string& argument) {
    static const std::string kExtension = ".WAD";
    std::string name = UpperCaseAscii(argument);
    bool hasExtension = name.size() >= kExtension.size() &&
                        name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
    if (!hasExtension) name += kExtension;
    return name.size() <= kMaxFileNameLength ? name : std::string();
}
