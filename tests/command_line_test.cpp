// Switches, positional arguments and the file name formed from the first one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/fixtures/files.h"

using namespace quorbit;

namespace {

// Calls the parser directly, without starting the program, and checks the CommandLine it returns.
// Parse puts a program name in front, as main would receive it, and uses the standard option table
// unless a test passes its own. A refused line is reported as text in usageError, which is empty
// for a line that was accepted, so the tests of valid spellings check that first and the fields
// after it. Number parsing, the help text and the forming of file names are tested through their
// own functions.
CommandLine Parse(std::vector<const char*> args, const std::vector<OptionSpec>& options = OptionTable()) {
    args.insert(args.begin(), "quorbit");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), options);
}

} // namespace

TEST(CommandLineParse, SwitchesAndOptionsAnywhere) {
    // Slash switches are whole words: "/tq" is a positional, while "-tq" sets both flags. An
    // unknown slash word such as "/x" is no error either; it becomes the first positional and so
    // turns a "/t" behind it into another one. "--t" and "--qu" work because one long name alone
    // starts that way, so a new option starting with the same letters would break them.
    struct Case {
        std::vector<const char*> args;
        bool test, quiet;
        std::vector<std::string> positional;
    } cases[] = {
        // The classic slash switches lead; after the first positional they are positionals.
        {{"/t", "f"}, true, false, {"f"}},
        {{"/T", "/Q", "f"}, true, true, {"f"}},
        {{"/q", "/t", "/q", "/T", "f", "e1m1"}, true, true, {"f", "e1m1"}},
        {{"/x", "f"}, false, false, {"/x", "f"}},
        {{"f", "/t"}, false, false, {"f", "/t"}},
        {{"/x", "/t"}, false, false, {"/x", "/t"}},
        {{"/t"}, true, false, {}},
        {{"/tq", "f"}, false, false, {"/tq", "f"}},
        {{}, false, false, {}},
        // GNU options before, between and after the positionals.
        {{"-t", "f"}, true, false, {"f"}},
        {{"f", "-q", "map01", "--test"}, true, true, {"f", "map01"}},
        {{"f", "map01", "-tq"}, true, true, {"f", "map01"}},
        {{"--quiet", "/t", "f"}, true, true, {"f"}},
        {{"--qu", "--t", "f"}, true, true, {"f"}}, // unambiguous prefixes
        // "--" ends the options; a lone "-" is a name.
        {{"-t", "--", "-q", "--test"}, true, false, {"-q", "--test"}},
        {{"--", "/t"}, false, false, {"/t"}},
        {{"-", "-q"}, false, true, {"-"}},
    };
    for (const auto& c : cases) {
        CommandLine line = Parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.usageError, "");
        EXPECT_EQ(line.testMode, c.test);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.positional, c.positional);
    }
    // Help and version are recognised with or without a file name, and on either side of it.
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"f", "--help"}).help);
    EXPECT_TRUE(Parse({"-V"}).version);
    EXPECT_TRUE(Parse({"--version", "f"}).version);
}

// The option with an argument, -o FILE, in every spelling.
TEST(CommandLineParse, OptionArgumentsInEverySpelling) {
    // In a cluster, "o" ends the flags: the rest of the word is its argument, or the next word if
    // nothing is left. "-qoX.WAD" thus gives quiet and X.WAD, and "-qo X.WAD" the same. In the
    // last case "--" is used up as the file name, so it does not end the options and the "-q"
    // after "f" still counts.
    struct Case {
        std::vector<const char*> args;
        std::string output;
        bool quiet;
        std::vector<std::string> positional;
    } cases[] = {
        {{"-oX.WAD", "f"}, "X.WAD", false, {"f"}},
        {{"-o", "X.WAD", "f"}, "X.WAD", false, {"f"}},
        {{"f", "--output=X.WAD"}, "X.WAD", false, {"f"}},
        {{"--output", "X.WAD", "f"}, "X.WAD", false, {"f"}},
        {{"--out=X.WAD", "f"}, "X.WAD", false, {"f"}},
        {{"-qo", "X.WAD", "f"}, "X.WAD", true, {"f"}},
        {{"-qoX.WAD", "f"}, "X.WAD", true, {"f"}},
        {{"-o", "-q", "f"}, "-q", false, {"f"}}, // the next argument, whatever it looks like
        {{"-o", "--", "f", "-q"}, "--", true, {"f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CommandLine line = Parse(c.args);
        EXPECT_EQ(line.usageError, "");
        // Whether an output was given is kept apart from its name, so both are checked.
        EXPECT_TRUE(line.hasOutput);
        EXPECT_EQ(line.output, c.output);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.positional, c.positional);
    }
}

TEST(CommandLineParse, UsageErrorsNameTheOption) {
    std::vector<OptionSpec> table = OptionTable();
    // The standard table has one long name beginning with "out". This second one, without a short
    // letter, makes "--out" ambiguous; its action is never reached, as no case spells the option
    // in full.
    table.push_back({'\0', "outline", nullptr, SetFlag(&CommandLine::quiet), ""});
    // The message names the option at fault, not the whole word: '-y' for "-ty", and "--bogus"
    // without its "=1". A missing argument is reported under the spelling used, '-o' or
    // '--output'. The empty name and the clash with test mode are reported under the long name,
    // even when "-o" was typed.
    struct Case {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"-y", "f"}, "unknown option '-y'"},
        {{"f", "-ty"}, "unknown option '-y'"},
        {{"--bogus", "f"}, "unknown option '--bogus'"},
        {{"--bogus=1", "f"}, "unknown option '--bogus'"},
        {{"f", "-o"}, "option '-o' needs an argument"},
        {{"f", "-qo"}, "option '-o' needs an argument"},
        {{"f", "--output"}, "option '--output' needs an argument"},
        {{"--test=yes", "f"}, "option '--test' takes no argument"},
        {{"--out", "f"}, "option '--out' is ambiguous (--output, --outline)"},
        {{"-t", "-y", "--bogus"}, "unknown option '-y'"}, // the first fault
        {{"--output=", "f"}, "option '--output': the output file name is empty"},
        {{"-t", "-o", "out", "f"}, "option '--output' writes a file, which test mode does not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The extended table serves all the cases, so the added option must not disturb the other
        // messages.
        EXPECT_EQ(Parse(c.args, table).usageError, c.error);
    }
}

TEST(CommandLineParse, NumberArguments) {
    // Both ends of the range are allowed. The entire text has to be a number, so "4x" is refused
    // and not read as 4. The twenty nines do not fit into 64 bits and must end as an ordinary
    // fault, not wrap round to some value within the range.
    struct Case {
        std::string argument;
        int value;
        std::string fault;
    } cases[] = {
        {"1", 1, ""},
        {"64", 64, ""},
        {"0", -1, "invalid number '0' (from 1 to 64)"},
        {"65", -1, "invalid number '65' (from 1 to 64)"},
        {"", -1, "invalid number '' (from 1 to 64)"},
        {"4x", -1, "invalid number '4x' (from 1 to 64)"},
        {"99999999999999999999", -1, "invalid number '99999999999999999999' (from 1 to 64)"},
    };
    for (const auto& c : cases) {
        // Starts outside the range, so that the comparison below shows whether a refused text left
        // the variable alone: it must still be -1.
        int value = -1;
        EXPECT_EQ(ParseWholeNumber(c.argument, 1, 64, value), c.fault) << c.argument;
        EXPECT_EQ(value, c.value) << c.argument;
    }
}

TEST(CommandLineParse, BlockmapOption) {
    // "--block" is enough, since "--empty-blockmap" does not begin with it. The last list shows
    // that the option goes together with "-o", whose argument "out" must not end up among the
    // positionals.
    for (std::vector<const char*> args : {std::vector<const char*>{"--blockmap", "f"},
                                          {"f", "--blockmap"},
                                          {"--block", "f"},
                                          {"-q", "--blockmap", "f"},
                                          {"-o", "out", "--blockmap", "f"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        CommandLine line = Parse(args);
        EXPECT_EQ(line.usageError, "");
        EXPECT_TRUE(line.rebuildBlockmap);
        EXPECT_EQ(line.positional, std::vector<std::string>{"f"});
    }
    // Rebuilding the blockmap has to be asked for; a plain run leaves the flag off.
    EXPECT_FALSE(Parse({"f"}).rebuildBlockmap);
}

TEST(CommandLineParse, OneOrTwoPositionalsAreUsable) {
    // Switches do not count towards the number: two words were given here, but no file.
    EXPECT_FALSE(HasUsableArguments(Parse({"/t", "/q"})));
    EXPECT_TRUE(HasUsableArguments(Parse({"f"})));
    EXPECT_TRUE(HasUsableArguments(Parse({"f", "map01"})));
    // Three positionals, because "/q" comes after the first one and is no longer a switch. The
    // same line makes the built program print its usage text.
    EXPECT_FALSE(HasUsableArguments(Parse({"f", "e1m1", "/q"})));
}

// The help lists every option of the table, in both its forms, in lines
// that fit an 80-column terminal.
TEST(CommandLineParse, HelpListsEveryOption) {
    std::string help = HelpText();
    for (const OptionSpec& option : OptionTable()) {
        // An option may lack a short letter or a long name, so each form is looked for only where
        // the table has one.
        if (option.shortName) {
            EXPECT_NE(help.find(std::string("-") + option.shortName), std::string::npos);
        }
        if (option.longName) {
            EXPECT_NE(help.find(std::string("--") + option.longName), std::string::npos);
        }
        EXPECT_NE(fixture::Squeezed(help).find(option.help), std::string::npos) << option.help;
    }
    size_t start = 0;
    // `end` is the position of the newline, so the length leaves it out and 79 characters is the
    // longest line accepted. The search goes on one past the newline, which keeps empty lines from
    // stopping it.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

TEST(CommandLineParse, WadFileName) {
    // An ending of ".wad" in any letter case is kept and upper-cased; any other ending is part of
    // the name, so "x.pwd" becomes X.PWD.WAD. The finished name may have 255 characters: 251
    // letters and ".WAD" just fit, whether the ending was typed or added. A longer one gives an
    // empty string, which callers have to take as a refusal.
    struct Case {
        std::string argument, fileName;
    } cases[] = {
        {"doom2", "DOOM2.WAD"},
        {"doom2.wad", "DOOM2.WAD"},
        {"x.Wad", "X.WAD"},
        {"x.pwd", "X.PWD.WAD"},
        {"a", "A.WAD"},
        {".wad", ".WAD"},
        {"dir/m\xe9.wad", "DIR/M\xe9.WAD"}, // only ASCII letters change
        {std::string(251, 'a'), std::string(251, 'A') + ".WAD"},
        {std::string(252, 'a'), ""}, // 256 characters with ".WAD": refused
        {std::string(251, 'a') + ".wad", std::string(251, 'A') + ".WAD"},
        {std::string(256, 'a') + ".wad", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormWadFileName(c.argument), c.fileName) << c.argument;
}

// Where this program's letters and the other builder's met, the other
// builder's meaning holds but for -t and -q; the moved options keep their
// long names.
TEST(CommandLineParse, LettersSharedWithTheOtherBuilder) {
    // `field` points to the one flag the spelling must set. Letter case matters for dash options:
    // "-x" and "-X" set different flags, as do "-z" and "-Z" or "-r" and "-R". "-g" and "-G" are
    // the exception and mean the same.
    struct Case {
        std::vector<const char*> args;
        bool CommandLine::*field;
    } cases[] = {
        {{"-x", "f"}, &CommandLine::glOnly},
        {{"--gl-only", "f"}, &CommandLine::glOnly},
        {{"-X", "f"}, &CommandLine::extended},
        {{"--extended", "f"}, &CommandLine::extended},
        {{"-b", "f"}, &CommandLine::emptyBlockmap},
        {{"--empty-blockmap", "f"}, &CommandLine::emptyBlockmap},
        {{"--blockmap", "f"}, &CommandLine::rebuildBlockmap},
        {{"-q", "f"}, &CommandLine::quiet},
        {{"--quiet", "f"}, &CommandLine::quiet},
        {{"-t", "f"}, &CommandLine::testMode},
        {{"-g", "f"}, &CommandLine::glNodes},
        {{"-G", "f"}, &CommandLine::glNodes},
        {{"--gl-matching", "f"}, &CommandLine::glNodes},
        {{"-5", "f"}, &CommandLine::glV5},
        {{"-z", "f"}, &CommandLine::compress},
        {{"-Z", "f"}, &CommandLine::compressNormal},
        {{"-N", "f"}, &CommandLine::noNodes},
        {{"-r", "f"}, &CommandLine::emptyReject},
        {{"-R", "f"}, &CommandLine::zeroReject},
        {{"-E", "f"}, &CommandLine::keepReject},
        {{"-P", "f"}, &CommandLine::noPolyobjects},
    };
    // The flags that are watched for stray settings. A new flag has to be added here as well, or
    // an option that sets it by mistake goes unnoticed.
    bool CommandLine::*const flags[] = {
        &CommandLine::glOnly,          &CommandLine::extended,   &CommandLine::emptyBlockmap,
        &CommandLine::rebuildBlockmap, &CommandLine::quiet,      &CommandLine::testMode,
        &CommandLine::glNodes,         &CommandLine::glV5,       &CommandLine::compress,
        &CommandLine::compressNormal,  &CommandLine::noNodes,    &CommandLine::emptyReject,
        &CommandLine::zeroReject,      &CommandLine::keepReject, &CommandLine::noPolyobjects,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CommandLine line = Parse(c.args);
        EXPECT_EQ(line.usageError, "");
        // That one flag, and no other.
        for (bool CommandLine::*flag : flags) EXPECT_EQ(line.*flag, flag == c.field);
        // The file name must be left over alone, which shows that none of these options takes the
        // next word as its argument.
        EXPECT_EQ(line.positional, std::vector<std::string>{"f"});
    }
    // Taken and without effect: nothing set, nothing left over.
    for (const char* option : {"--no-prune", "-w", "--warn", "-c", "--comments", "--no-timing"}) {
        SCOPED_TRACE(option);
        // Each is followed by "f", so an option that wrongly took an argument would swallow the
        // file name.
        CommandLine line = Parse({option, "f"});
        EXPECT_EQ(line.usageError, "");
        for (bool CommandLine::*flag : flags) EXPECT_FALSE(line.*flag);
        EXPECT_EQ(line.positional, std::vector<std::string>{"f"});
    }
}

// The partition tunings take a number as the other builder reads it, and
// are only noted; the level by -m is the one after the file name.
TEST(CommandLineParse, TuningNumbersAndTheMapOption) {
    // `ignored` lists the tunings by short letter, in the order given and once each: "-s 16
    // --split-cost=8" leaves a single "-s". Leading zeros and a negative number are accepted. In
    // "-zXs016" the flags z and X come first, then "s" takes the remaining "016" as its number.
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> ignored;
    } cases[] = {
        {{"-s016", "f"}, {"-s"}},
        {{"-p128", "-d032", "f"}, {"-p", "-d"}},
        {{"-s", "16", "--split-cost=8", "f"}, {"-s"}},
        {{"--partition", "64", "--diagonal-cost=-5", "f"}, {"-p", "-d"}},
        {{"-zXs016", "f"}, {"-s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CommandLine line = Parse(c.args);
        EXPECT_EQ(line.usageError, "");
        EXPECT_EQ(line.ignoredTuning, c.ignored);
        EXPECT_EQ(line.positional, std::vector<std::string>{"f"});
    }
    // Only part of the message is compared, so what follows the quoted number may change freely. A
    // tuning has no effect, but its number must still be valid.
    EXPECT_NE(Parse({"-sx", "f"}).usageError.find("option '-s': invalid number 'x'"), std::string::npos);
    EXPECT_NE(Parse({"f", "-p"}).usageError, "");

    // Four ways to name the same level. RequestedLevel hides the difference, so callers need not
    // know whether it came from the option or from the second positional.
    for (std::vector<const char*> args :
         {std::vector<const char*>{"-m", "start", "f"}, {"-mstart", "f"}, {"f", "--map=start"}, {"f", "start"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        CommandLine line = Parse(args);
        EXPECT_EQ(line.usageError, "");
        EXPECT_EQ(RequestedLevel(line), std::optional<std::string>("start"));
    }
    // Without a level the result is empty, not an empty string; a caller can tell that none was
    // named.
    EXPECT_EQ(RequestedLevel(Parse({"f"})), std::nullopt);
    // The option and a second positional may not both name a level; neither is preferred over the
    // other.
    EXPECT_NE(Parse({"-m", "a", "f", "b"}).usageError.find("named twice"), std::string::npos);
    // These pairs ask for opposite things of one lump: an empty or a rebuilt blockmap, an empty or
    // a zeroed reject, a kept or a zeroed reject. The line is refused instead of letting the later
    // option win, and mixing short and long spellings makes no difference.
    EXPECT_NE(Parse({"-b", "--blockmap", "f"}).usageError, "");
    EXPECT_NE(Parse({"-r", "-R", "f"}).usageError, "");
    EXPECT_NE(Parse({"-E", "--zero-reject", "f"}).usageError, "");
}
