// Switches, positional arguments and the file name formed from the first one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace {

CommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quorbit");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

} // namespace

TEST(CommandLineParse, SwitchesThenPositionals) {
    struct Case {
        std::vector<const char*> args;
        bool test, quiet;
        std::vector<std::string> positional;
    } cases[] = {
        {{"/t", "f"}, true, false, {"f"}},
        {{"/T", "/Q", "f"}, true, true, {"f"}},
        {{"/q", "/t", "/q", "/T", "f", "e1m1"}, true, true, {"f", "e1m1"}},
        {{"/x", "f"}, false, false, {"/x", "f"}},
        {{"f", "/t"}, false, false, {"f", "/t"}},
        {{"/t"}, true, false, {}},
        {{"/tq", "f"}, false, false, {"/tq", "f"}},
        {{}, false, false, {}},
    };
    for (const auto& c : cases) {
        CommandLine line = Parse(c.args);
        EXPECT_EQ(line.testMode, c.test);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.positional, c.positional);
    }
}

TEST(CommandLineParse, OneOrTwoPositionalsAreUsable) {
    EXPECT_FALSE(HasUsableArguments(Parse({"/t", "/q"})));
    EXPECT_TRUE(HasUsableArguments(Parse({"f"})));
    EXPECT_TRUE(HasUsableArguments(Parse({"f", "map01"})));
    EXPECT_FALSE(HasUsableArguments(Parse({"f", "e1m1", "/q"})));
}

TEST(CommandLineParse, WadFileName) {
    struct Case {
        std::string argument, fileName;
    } cases[] = {
        {"doom2", "DOOM2.WAD"},   {"doom2.wad", "DOOM2.WAD"}, {"x.Wad", "X.WAD"},
        {"x.pwd", "X.PWD.WAD"},   {"a", "A.WAD"},             {".wad", ".WAD"},
        {"dir/m\xe9.wad", "DIR/M\xe9.WAD"}, // only ASCII letters change
        {std::string(251, 'a'), std::string(251, 'A') + ".WAD"},
        {std::string(252, 'a'), ""}, // 256 characters with ".WAD": refused
        {std::string(251, 'a') + ".wad", std::string(251, 'A') + ".WAD"},
        {std::string(256, 'a') + ".wad", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormWadFileName(c.argument), c.fileName) << c.argument;
}
