// The manual page says what --help says: every option of the table with its
// text, and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/fixtures/files.h"

using namespace quorbit;

namespace {

// What a request line shows: its arguments (quotes group blanks), joined
// without blanks by the alternating-font macros (.BR, .IR, ...), with one
// by the others.
std::string RequestText(const std::string& line) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return "";
    std::string name = line.substr(1, space - 1);
    bool alternating = name.size() == 2 && name != "TP" && name != "TH" && name != "SH" && name != "PP";
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, inArg = false;
    for (size_t i = space + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (c == ' ' && !quoted) {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(arg);
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) text += (i > 0 && !alternating ? " " : "") + args[i];
    return text;
}

// The page's text as a reader sees it, near enough: no comment lines, no
// request names, font changes dropped, "\-" a hyphen, blanks and line ends
// squeezed to one blank.
std::string PageText() {
    fixture::Bytes bytes = fixture::ReadFile(QUORBIT_MAN_PAGE);
    std::string source(bytes.begin(), bytes.end()), text;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        start = end + 1;
        if (line.rfind(".\\\"", 0) == 0) continue;
        if (!line.empty() && line[0] == '.') line = RequestText(line);
        text += line + "\n";
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'f' && i + 2 < text.size()) {
                i += 2; // \fB, \fR, \fI
                continue;
            }
            if (next == '-' || next == '~') {
                c = next == '-' ? '-' : ' ';
                ++i;
            }
        }
        if (c == '\n') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    return out;
}

} // namespace

TEST(ManPage, SaysWhatTheHelpSays) {
    std::string page = PageText();
    for (const OptionSpec& option : OptionTable()) {
        SCOPED_TRACE(option.help);
        std::string forms;
        if (option.shortName) forms = std::string("-") + option.shortName;
        if (option.longName) forms += std::string(option.shortName ? ", --" : "--") + option.longName;
        if (option.argumentName && option.longName) forms += std::string("=") + option.argumentName;
        EXPECT_NE(page.find(forms + " " + option.help), std::string::npos) << "not in the man page: " << forms;
    }
    // The exit statuses, as the help gives them after "Exit status:".
    std::string help = HelpText();
    std::string statuses = help.substr(help.find("Exit status:\n") + 13);
    for (const char* status : {"0", "1", "2", "255"}) {
        size_t at = statuses.find(std::string("  ") + status + " ");
        ASSERT_NE(at, std::string::npos) << status;
        size_t next = statuses.find("\n  ", at + 2);
        while (next != std::string::npos && statuses[next + 3] == ' ') next = statuses.find("\n  ", next + 1);
        std::string text = fixture::Squeezed(statuses.substr(at + 2 + std::string(status).size(), next - at));
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (!text.empty() && text.back() == ' ') text.pop_back();
        EXPECT_NE(page.find(std::string(status) + " " + text), std::string::npos) << text;
    }
    EXPECT_NE(page.find("-- end of the options: what follows is FILE and LEVEL"), std::string::npos);
    // The temporary file under the name the save gives it (the save's tests
    // pin that prefix).
    EXPECT_NE(page.find(" .quorbit-XXXXXX the temporary file"), std::string::npos);
}
