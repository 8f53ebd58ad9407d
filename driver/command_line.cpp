// The option table, reading the command line against it, and forming the
// file name.
#include "driver/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorbit {

namespace {

// Turns the program's arguments into a CommandLine, driven by a table in which every option
// carries its names, its help text and an action. Reader walks the arguments, looks each option up
// and runs its action on the result; an action answers with a fault text, empty when all is well.
// The first fault lands in usageError and stops the reading, and only a faultless line is then
// checked for options that contradict each other. HelpText prints from the same table, so the
// parser and the help cannot list different options. The remaining functions interpret the file
// and level arguments.
OptionAction SetOutput() {
    return [](CommandLine& line, const std::string& argument) {
        line.hasOutput = true;
        line.output = argument;
        return argument.empty() ? std::string("the output file name is empty") : std::string();
    };
}

// Far more than levels a file holds.
constexpr int kMaxJobs = 1024;

// Reads a number the way the other builder does ("-s016" is 16) and notes
// the option as ignored: its choice of partitions is not this one's.
OptionAction IgnoreTuning(const char* shown) {
    // `shown` is captured as a bare pointer, so it must outlive the action; the table passes
    // string literals.
    return [shown](CommandLine& line, const std::string& argument) {
        int value = 0;
        std::string fault =
            ParseWholeNumber(argument, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
        // The value is thrown away but still has to be a number: "-p abc" is a usage error.
        if (!fault.empty()) return fault;
        // Each option is noted once, however often it is given.
        if (std::find(line.ignoredTuning.begin(), line.ignoredTuning.end(), shown) == line.ignoredTuning.end())
            line.ignoredTuning.emplace_back(shown);
        return std::string();
    };
}

OptionAction SetMap() {
    return [](CommandLine& line, const std::string& argument) {
        // The flag records that the option was given, apart from its text, so Conflicts and
        // RequestedLevel need not read anything into the name.
        line.hasMap = true;
        line.map = argument;
        return argument.empty() ? std::string("the level name is empty") : std::string();
    };
}

// Adding an option: one line here, a field in CommandLine, and its entry in
// the man page in the same words (a test compares them). The short letters
// are the other builder's where it has the option, so that editors'
// configurations made for it work unchanged.
const std::vector<OptionSpec> kOptions = {
    {'t', "test", nullptr, SetFlag(&CommandLine::testMode),
     "build and report every level, but do not rewrite the file"},
    {'q', "quiet", nullptr, SetFlag(&CommandLine::quiet), "no tree trail and no spinner on the progress line"},
    {'o', "output", "FILE", SetOutput(), "write the whole result to FILE, as typed, and leave the input as it was"},
    {'m', "map", "LEVEL", SetMap(), "process LEVEL alone, a level of any name (as LEVEL after FILE does)"},
    {'j', "jobs", "N", SetNumber(&CommandLine::jobs, 1, kMaxJobs),
     "build up to N levels at once (default: one per available processor)"},
    {'X', "extended", nullptr, SetFlag(&CommandLine::extended),
     "write every level's nodes in the extended format (XNOD), even those that fit the vanilla records"},
    {'z', "compress", nullptr, SetFlag(&CommandLine::compress),
     "write every level's nodes in the compressed extended format (ZNOD)"},
    {'Z', "compress-normal", nullptr, SetFlag(&CommandLine::compressNormal),
     "compress the normal nodes (ZNOD) but write the GL nodes uncompressed in their own lumps"},
    {'N', "no-nodes", nullptr, SetFlag(&CommandLine::noNodes),
     "keep the stored nodes: only BLOCKMAP and REJECT are made, and the lumps put in order"},
    {'\0', "blockmap", nullptr, SetFlag(&CommandLine::rebuildBlockmap),
     "build a new BLOCKMAP for every level processed, not only where there is none"},
    {'b', "empty-blockmap", nullptr, SetFlag(&CommandLine::emptyBlockmap),
     "write an empty BLOCKMAP for every level processed (engines that can build their own do)"},
    {'r', "empty-reject", nullptr, SetFlag(&CommandLine::emptyReject),
     "write an empty REJECT for every level processed"},
    {'R', "zero-reject", nullptr, SetFlag(&CommandLine::zeroReject),
     "write a REJECT of zero bytes (every sector sees every other) for every level processed"},
    {'E', "no-reject", nullptr, SetFlag(&CommandLine::keepReject),
     "keep the stored REJECT byte for byte, whatever its size (an empty one where there is none)"},
    {'P', "no-polyobjs", nullptr, SetFlag(&CommandLine::noPolyobjects),
     "build without keeping the sectors of polyobject spawn spots whole"},
    {'g', "gl", nullptr, SetFlag(&CommandLine::glNodes),
     "also write GL nodes (GL_VERT, GL_SEGS, GL_SSECT, GL_NODES; with --extended or --compress the extended GL form "
     "in SSECTORS)"},
    {'G', "gl-matching", nullptr, SetFlag(&CommandLine::glNodes),
     "the same as --gl: the GL nodes always match the normal ones"},
    {'x', "gl-only", nullptr, SetFlag(&CommandLine::glOnly),
     "write GL nodes only and leave SEGS, SSECTORS and NODES empty"},
    {'5', "gl-v5", nullptr, SetFlag(&CommandLine::glV5),
     "write the GL lumps in version 5 even when version 2 holds them"},
    {'p', "partition", "NNN", IgnoreTuning("-p"), "taken and ignored: tunes another builder's partition choice"},
    {'s', "split-cost", "NNN", IgnoreTuning("-s"), "taken and ignored: tunes another builder's partition choice"},
    {'d', "diagonal-cost", "NNN", IgnoreTuning("-d"), "taken and ignored: tunes another builder's partition choice"},
    {'\0', "no-prune", nullptr, Ignore(), "taken and ignored: unused sidedefs and sectors are always kept"},
    {'w', "warn", nullptr, Ignore(), "taken and ignored: warnings are always shown"},
    {'c', "comments", nullptr, Ignore(), "taken and ignored: TEXTMAP is never rewritten"},
    {'\0', "no-timing", nullptr, Ignore(), "taken and ignored: the times are always shown"},
    {'h', "help", nullptr, SetFlag(&CommandLine::help), "print this help and exit"},
    {'V', "version", nullptr, SetFlag(&CommandLine::version), "print the program's name and version and exit"},
};

// `letter` must be lower case, as the capital is computed from it: 't' - 'a' + 'A' is 'T'. The
// tests run left to right and stop at the first mismatch, so a short argument is not read past its
// end. "/t" and "/T" match, "/test" does not.
bool IsSlashSwitch(const char* argument, char letter) {
    return argument[0] == '/' && (argument[1] == letter || argument[1] == letter - 'a' + 'A') && argument[2] == '\0';
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Options that ask for opposite things.
std::string Conflicts(const CommandLine& line) {
    // The first conflict found is the one reported.
    if (line.hasOutput && line.testMode) return "option '--output' writes a file, which test mode does not";
    if (line.rebuildBlockmap && line.emptyBlockmap)
        return "options '--blockmap' and '--empty-blockmap' ask for different BLOCKMAPs";
    // The flags add up as 0 or 1, so any two of the three exceed 1.
    if (line.emptyReject + line.zeroReject + line.keepReject > 1)
        return "options '--empty-reject', '--zero-reject' and '--no-reject' ask for different REJECTs; give one";
    // Three or more positional arguments are not a conflict here; HasUsableArguments turns them
    // down.
    if (line.hasMap && line.positional.size() == 2)
        return "the level is named twice, with '--map' and after the file name; give one";
    return {};
}

// Letter case counts: 'x' is --gl-only and 'X' is --extended. Entries with '\0' have no short form
// and are passed over.
const OptionSpec* FindShort(const std::vector<OptionSpec>& options, char letter) {
    for (const OptionSpec& option : options)
        if (option.shortName != '\0' && option.shortName == letter) return &option;
    return nullptr;
}

// The exact name, else the one option the name is a prefix of; `fault` says
// why there is none.
const OptionSpec* FindLong(const std::vector<OptionSpec>& options, const std::string& name, std::string& fault) {
    const OptionSpec* found = nullptr;
    std::string candidates;
    int matches = 0;
    for (const OptionSpec& option : options) {
        if (!option.longName) continue;
        // An exact name wins at once, even when it also begins other names: "--gl" is not
        // ambiguous beside "--gl-only" and "--gl-v5".
        if (name == option.longName) return &option;
        if (std::strncmp(option.longName, name.c_str(), name.size()) != 0) continue;
        found = &option;
        // The count goes up inside the test, so only the first candidate goes without a comma.
        // "--no-p" gives "--no-polyobjs, --no-prune", while "--ver" matches --version alone.
        candidates += (matches++ > 0 ? ", --" : "--") + std::string(option.longName);
    }
    if (matches == 1) return found;
    fault = matches == 0 ? "unknown option " + Quoted("--" + name)
                         : "option " + Quoted("--" + name) + " is ambiguous (" + candidates + ")";
    return nullptr;
}

// Reads the arguments one by one; the first fault ends the reading.
class Reader {
public:
    // Keeps references to the arguments and the table without copying them; both must outlive the
    // reader.
    Reader(int argc, const char* const* argv, const std::vector<OptionSpec>& options)
        : argc(argc), argv(argv), options(options) {}

    CommandLine Read() {
        bool optionsEnded = false;
        // Starts at 1 to pass over the program's name. The index is a member because TakeNext
        // moves it on when an option uses up the following argument.
        for (i = 1; i < argc && result.usageError.empty(); ++i) {
            const char* argument = argv[i];
            // The order of the tests matters. A bare "--" has to be caught before the test for
            // long options, which it would also pass. A lone "-" fails the test for short ones and
            // becomes a positional argument. The slash switches count only before the first
            // positional argument, so a later "/t" is taken as a name.
            if (optionsEnded)
                result.positional.emplace_back(argument);
            else if (std::strcmp(argument, "--") == 0)
                optionsEnded = true;
            else if (argument[0] == '-' && argument[1] == '-')
                Long(argument + 2);
            else if (argument[0] == '-' && argument[1] != '\0')
                Shorts(argument + 1);
            else if (result.positional.empty() && IsSlashSwitch(argument, 't'))
                result.testMode = true;
            else if (result.positional.empty() && IsSlashSwitch(argument, 'q'))
                result.quiet = true;
            else
                result.positional.emplace_back(argument);
        }
        // Checked after the last argument, so it makes no difference in which order the
        // conflicting options were given.
        if (result.usageError.empty()) result.usageError = Conflicts(result);
        return result;
    }

private:
    // `shown`: the option as written, so that a fault in its argument names it.
    void Apply(const OptionSpec& option, const std::string& argument, const std::string& shown) {
        // The action may already have stored its argument when it reports a fault, so a result
        // with a usageError should not be acted on. "--jobs=0" ends as: option '--jobs': invalid
        // number '0' (from 1 to 1024).
        std::string fault = option.action(result, argument);
        if (!fault.empty()) result.usageError = "option " + Quoted(shown) + ": " + fault;
    }

    // "-o FILE": the next argument, whatever it looks like.
    bool TakeNext(std::string& argument) {
        if (i + 1 >= argc) return false;
        // Moving the index here keeps Read from seeing the same argument again as an option or a
        // file name.
        argument = argv[++i];
        return true;
    }

    void Long(const char* text) {
        // The first equals sign splits the text, so "--output=a=b" names the file "a=b".
        const char* equals = std::strchr(text, '=');
        std::string name = equals ? std::string(text, equals) : std::string(text);
        // On failure FindLong has already written the usage error, so returning is enough.
        const OptionSpec* option = FindLong(options, name, result.usageError);
        if (!option) return;
        // Already quoted, for the messages put together here. Apply adds quotes of its own and
        // therefore gets the bare name.
        std::string shown = Quoted(std::string("--") + option->longName);
        std::string argument;
        if (!option->argumentName) {
            if (equals)
                result.usageError = "option " + shown + " takes no argument";
            else
                Apply(*option, {}, std::string("--") + option->longName);
            return;
        }
        // Once there is an equals sign, the next argument is left alone: "--output=" passes an
        // empty text, which SetOutput refuses.
        if (equals)
            argument = equals + 1;
        else if (!TakeNext(argument)) {
            result.usageError = "option " + shown + " needs an argument";
            return;
        }
        Apply(*option, argument, std::string("--") + option->longName);
    }

    // A cluster such as "-tq"; an option with an argument takes the rest of
    // the cluster ("-oFILE") or, when nothing is left, the next argument.
    void Shorts(const char* letters) {
        for (const char* c = letters; *c != '\0'; ++c) {
            const OptionSpec* option = FindShort(options, *c);
            if (!option) {
                result.usageError = "unknown option " + Quoted(std::string("-") + *c);
                return;
            }
            std::string shown = std::string("-") + *c;
            if (!option->argumentName) {
                Apply(*option, {}, shown);
                // Without this the rest of the cluster would be read on, and a later letter could
                // replace the first fault.
                if (!result.usageError.empty()) return;
                continue;
            }
            // In "-tofile" the t sets its flag and the o takes "file". An equals sign has no
            // special meaning here: "-o=FILE" names the file "=FILE".
            std::string argument = c + 1;
            if (argument.empty() && !TakeNext(argument)) {
                result.usageError = "option " + Quoted(std::string("-") + *c) + " needs an argument";
                return;
            }
            Apply(*option, argument, shown);
            // The argument has used up the rest of the cluster, so no letters are left to read.
            return;
        }
    }

    int argc;
    const char* const* argv;
    const std::vector<OptionSpec>& options;
    // The argument being read; both Read and TakeNext advance it.
    int i = 1;
    CommandLine result;
};

// Long names line up whether or not there is a short one: "  -o, --output=FILE" and "
// --blockmap" both have their dashes after six characters.
std::string OptionColumn(const OptionSpec& option) {
    std::string column = "  ";
    if (option.shortName)
        column.append("-").push_back(option.shortName);
    else
        column.append("  ");
    if (option.longName) column.append(option.shortName ? ", --" : "  --").append(option.longName);
    if (option.argumentName) column.append(option.longName ? "=" : " ").append(option.argumentName);
    return column;
}

} // namespace

// The action can only switch the field on, so repeating an option changes nothing and two options
// may share a field, as -g and -G do.
OptionAction SetFlag(bool CommandLine::*field) {
    return [field](CommandLine& line, const std::string&) {
        line.*field = true;
        return std::string();
    };
}

// Takes any text, an empty one included; SetOutput and SetMap are separate because they refuse
// that.
OptionAction SetText(std::string CommandLine::*field) {
    return [field](CommandLine& line, const std::string& argument) {
        line.*field = argument;
        return std::string();
    };
}

std::string ParseWholeNumber(const std::string& argument, int low, int high, int& value) {
    // strtol sets errno when the number is out of range but does not clear it, so an old error
    // would look like a new one.
    errno = 0;
    char* end = nullptr;
    // Base 10 is fixed, so a leading zero does not mean octal: "016" is 16.
    long number = std::strtol(argument.c_str(), &end, 10);
    // The empty text needs its own test, since strtol reads it as 0 and stops at its end like a
    // good number. "4x" fails because the reading stops at the x. The range is checked on the
    // long, before the cast that could cut it short.
    if (argument.empty() || *end != '\0' || errno != 0 || number < low || number > high)
        return "invalid number " + Quoted(argument) + " (from " + std::to_string(low) + " to " +
               std::to_string(high) + ")";
    // Written only on success, so after a fault the caller's field keeps its earlier value.
    value = static_cast<int>(number);
    return {};
}

OptionAction SetNumber(int CommandLine::*field, int low, int high) {
    return [field, low, high](CommandLine& line, const std::string& argument) {
        return ParseWholeNumber(argument, low, high, line.*field);
    };
}

// For options without an argument; those that take a number go through IgnoreTuning, which still
// checks it.
OptionAction Ignore() {
    return [](CommandLine&, const std::string&) { return std::string(); };
}

// The table is filled during static initialisation, so code that runs then in another source file
// must not call this.
const std::vector<OptionSpec>& OptionTable() { return kOptions; }

// A bad command line does not throw: the fault comes back in the result's usageError, which the
// caller has to look at.
CommandLine ParseCommandLine(int argc, const char* const* argv, const std::vector<OptionSpec>& options) {
    return Reader(argc, argv, options).Read();
}

// FILE, or FILE and LEVEL. This looks at the count alone and takes no notice of usageError or of
// options such as --help.
bool HasUsableArguments(const CommandLine& commandLine) {
    return !commandLine.positional.empty() && commandLine.positional.size() <= 2;
}

std::optional<std::string> RequestedLevel(const CommandLine& commandLine) {
    // When both forms were given, --map would win here, but Conflicts has by then made that a
    // usage error.
    if (commandLine.hasMap) return commandLine.map;
    if (commandLine.positional.size() == 2) return commandLine.positional[1];
    // No level named, which is different from an empty name.
    return std::nullopt;
}

// `text` broken into lines of at most `width` characters at blanks, each
// line after the first indented by `indent` blanks.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
    std::string out;
    size_t lineLength = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the blank before the word, and the indent is not counted. With a width of 55
        // and 50 characters on the line, a word of 4 still fits and one of 5 moves down. Asking
        // for a non-empty line first lets an overlong word stand alone without an empty line
        // before it.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out.append("\n").append(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        // Passes over the blank. After the last word this goes one beyond the size, which ends the
        // loop.
        at = end + 1;
    }
    return out;
}

std::string HelpText() {
    constexpr size_t kHelpColumn = 24;
    // 79 - 24 leaves 55 characters for the help, so a full line is 79 wide with its indent.
    constexpr size_t kHelpWidth = 79 - kHelpColumn;
    std::string text =
        "Usage: quorbit [OPTION]... FILE [LEVEL]\n"
        "Rebuilds the nodes of every level in the WAD file FILE, or of LEVEL alone\n"
        "(a level of any name, in any letter case), and rewrites FILE in place or\n"
        "writes the result to the file that -o names.\n"
        "\n";
    for (const OptionSpec& option : kOptions) {
        std::string column = OptionColumn(option);
        // At least two blanks must separate the columns. "  -o, --output=FILE" has 19 characters
        // and is padded to 24; "  -d, --diagonal-cost=NNN" has 25, so its help starts on the next
        // line.
        if (column.size() + 2 > kHelpColumn)
            column += "\n" + std::string(kHelpColumn, ' ');
        else
            column.resize(kHelpColumn, ' ');
        text += column + Wrapped(option.help, kHelpColumn, kHelpWidth) + "\n";
    }
    text +=
        "  --                    end of the options: what follows is FILE and LEVEL\n"
        "\n"
        "Options may come before or after FILE. The short letters are ZDBSP's where\n"
        "it has the option. The classic switches /t and /q (in either case) are\n"
        "taken too, before FILE.\n"
        "FILE is opened as typed when it exists; otherwise it is upper-cased, .WAD is\n"
        "appended unless it ends in it, and it is looked up ignoring letter case.\n"
        "\n"
        "Exit status:\n"
        "  0    everything asked for was done\n"
        "  1    the run finished, but a level was refused or is not in the file,\n"
        "       or Escape ended the run early\n"
        "  2    the command line could not be used\n"
        "  255  nothing could be written: FILE cannot be used, the builder met a\n"
        "       fatal fault, or the save failed (FILE is left as it was)\n";
    return text;
}

// Done by hand so that the result does not depend on the locale; bytes outside a to z, such as
// those of UTF-8 letters, stay as they are.
std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string FormWadFileName(const std::string& argument) {
    static const std::string kExtension = ".WAD";
    std::string name = UpperCaseAscii(argument);
    // The size test comes first because the subtraction would wrap round on a shorter name and
    // make compare throw. The name is already upper case, so "doom2.wad" and "doom2" both give
    // "DOOM2.WAD", while "a.bak" becomes "A.BAK.WAD".
    bool hasExtension = name.size() >= kExtension.size() &&
                        name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
    if (!hasExtension) name += kExtension;
    // The limit includes the added extension, and an empty result tells the caller that the name
    // is too long.
    return name.size() <= kMaxFileNameLength ? name : std::string();
}

} // namespace quorbit
