// The command line: the option table, its parsing, and the WAD file name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorbit {

struct CommandLine {
    bool testMode = false;       // -t, --test, /t: build and report, don't rewrite the file
    bool quiet = false;          // -q, --quiet, /q: no tree trail, no spinner
    bool extended = false;       // -X, --extended: every level's nodes in the extended format
    bool compress = false;       // -z, --compress: every level's nodes in the compressed extended format
    bool compressNormal = false; // -Z, --compress-normal: normal nodes compressed, GL nodes not
    bool glNodes = false;        // -g, --gl and -G, --gl-matching: GL nodes beside the normal ones (the same tree)
    bool glOnly = false;         // -x, --gl-only: GL nodes only, normal node lumps left empty
    bool glV5 = false;           // -5, --gl-v5: GL nodes in version 5 even when version 2 holds them
    bool noNodes = false;        // -N, --no-nodes: the stored nodes are kept
    bool help = false;
    bool version = false;
    bool rebuildBlockmap = false; // --blockmap: build BLOCKMAP for every level processed
    bool emptyBlockmap = false;   // -b, --empty-blockmap: an empty BLOCKMAP for every level
    bool emptyReject = false;     // -r, --empty-reject: an empty REJECT for every level
    bool zeroReject = false;      // -R, --zero-reject: a zero-filled REJECT for every level
    bool keepReject = false;      // -E, --no-reject: the stored REJECT as it is
    bool noPolyobjects = false;   // -P, --no-polyobjs: polyobject sectors may be divided
    bool hasOutput = false;       // -o, --output FILE: write the result to FILE
    std::string output;           // that file, as typed
    bool hasMap = false;          // -m, --map NAME: that level alone
    std::string map;              // its name, as typed
    int jobs = 0;                 // -j N, --jobs N: levels built at once; 0 means one per available core
    // The options that tune another builder's partition choice, as typed
    // ("-p", "--split-cost"); taken and ignored.
    std::vector<std::string> ignoredTuning;
    std::vector<std::string> positional; // file, then an optional level
    // Set when the command line cannot be used: one line naming the fault.
    std::string usageError;
};

// What an option does to the command line; `argument` is empty for an option
// that takes none. Returns an empty string, or what is wrong with the
// argument ("invalid job count 'x'").
using OptionAction = std::function<std::string(CommandLine&, const std::string& argument)>;

struct OptionSpec {
    char shortName;           // '\0': long form only
    const char* longName;     // nullptr: short form only
    const char* argumentName; // nullptr: takes no argument; else shown in the help ("FILE")
    OptionAction action;
    const char* help;
};

// Actions for the usual kinds of option.
OptionAction SetFlag(bool CommandLine::*field);
OptionAction SetText(std::string CommandLine::*field);
// A whole number within [low, high]; anything else is a usage error.
OptionAction SetNumber(int CommandLine::*field, int low, int high);
// Taken for another builder's sake and without effect here.
OptionAction Ignore();
// The number SetNumber reads: an empty string and `value` set, or the fault
// and `value` untouched.
std::string ParseWholeNumber(const std::string& argument, int low, int high, int& value);

// Every option, in the order the help lists them.
const std::vector<OptionSpec>& OptionTable();

// GNU-style options anywhere (-tq clusters, -oFILE, -o FILE, --output=FILE,
// --output FILE, unambiguous long prefixes), "--" ending them; the classic
// slash switches /t and /q in either case only before the first positional.
// `options` is the program's table except in tests.
CommandLine ParseCommandLine(int argc, const char* const* argv,
                             const std::vector<OptionSpec>& options = OptionTable());

// A file name and at most one level, or the usage text is due.
bool HasUsableArguments(const CommandLine& commandLine);

// The level asked for, by -m or after the file name; none when neither.
std::optional<std::string> RequestedLevel(const CommandLine& commandLine);

// The --help text: usage line, every option of the table, exit statuses.
std::string HelpText();

// ASCII a to z made upper case; other bytes stay.
std::string UpperCaseAscii(std::string text);

// The longest file name the program opens, without the terminator.
constexpr size_t kMaxFileNameLength = 255;

// The argument upper-cased, with ".WAD" appended unless it ends in it; empty
// when the result would be longer than kMaxFileNameLength.
std::string FormWadFileName(const std::string& argument);

} // namespace quorbit
