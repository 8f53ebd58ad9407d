// Memory running out at any allocation of a run: the run refuses levels or
// ends with 255, never on a signal, and the file is the original, the whole
// rebuild, or the rebuild with just the refused levels as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/report.h"
#include "formats/node_formats.h"
#include "nodes/node_builder.h"
#include "platform/heap.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/rewrite_check.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/test_terminal.h"

using namespace quorbit;

using namespace fixture;

namespace {

std::string Text(const std::string& path) {
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The program in `dir` with the allocations numbered [first, first + count)
// refused; standard input from /dev/null.
RunResult RunFailing(uint64_t first, uint64_t count, const std::vector<std::string>& args, const std::string& dir) {
    TempDir logs;
    pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(logs.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(logs.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<std::string> all = {QUORBIT_FAILING_ALLOCATIONS_BINARY, std::to_string(first),
                                        std::to_string(count)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A run that hangs ends on SIGALRM, which the test takes for a signal.
        ::alarm(120);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {Text(logs.File("out")), Text(logs.File("err")), ExitStatus(status)};
}

// The same on a fresh pseudo-terminal, its standard input, output and error.
struct TerminalRun {
    std::string output;
    int status = -1;
    termios settings{}; // as the program left them
};

TerminalRun RunFailingInTerminal(uint64_t first, uint64_t count, const std::vector<std::string>& args,
                                 const std::string& dir) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        std::vector<std::string> all = {QUORBIT_FAILING_ALLOCATIONS_BINARY, std::to_string(first),
                                        std::to_string(count)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::alarm(120);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // EIO once the program is gone
        run.output.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::tcgetattr(master, &run.settings);
    ::close(master);
    run.status = ExitStatus(status);
    return run;
}

// A file of a few levels of the real data, their ten lumps each.
Bytes RealLevels(const std::string& shared, const std::vector<std::string>& names) {
    OpenedWad real(shared);
    WadBuilder wad;
    const WadDirEntry* directory = real.Archive().Directory();
    for (const std::string& name : names) {
        const WadDirEntry* marker = real.Archive().FindEntry(name.c_str());
        if (!marker) continue;
        LevelLumps lumps;
        Bytes* slots[] = {&lumps.things,   &lumps.lineDefs, &lumps.sideDefs, &lumps.vertexes, &lumps.segs,
                          &lumps.ssectors, &lumps.nodes,    &lumps.sectors,  &lumps.reject,   &lumps.blockmap};
        size_t at = static_cast<size_t>(marker - directory) + 1;
        for (Bytes* slot : slots) {
            uint32_t size = 0;
            LumpBuffer bytes = real.Archive().ReadLump(&directory[at++], &size);
            *slot = Bytes(bytes.get(), bytes.get() + size);
        }
        wad.Level(name, lumps);
    }
    return wad.Build();
}

Bytes SyntheticLevels() {
    return WadBuilder()
        .Level("MAP01", MakeHall(12))
        .Level("MAP02", MakeSlantedRooms(3))
        .Level("MAP03", SquareRoom())
        .Level("MAP04", MakeStrips(6))
        .Build();
}

// What standard error may say besides the banner: a level refused for
// memory, the save failed for it, or the run ended by it.
const std::regex kMemoryLine(
    "(MAP[0-9][0-9]: not enough memory to (load|build|update) it|T\\.WAD: not enough memory to save it"
    "|quorbit: not enough memory to (go on|report the end of the run))( \\([0-9]+ (bytes|KiB|MiB) asked\\))?"
    "(; the file is left as it was|; nothing was written)?");
// The note on the extended format the run was asked for, said once.
const std::regex kExtendedNote(
    "quorbit: the levels' nodes are written in the extended format \\((XNOD|ZNOD)\\) as asked; such levels need "
    "a limit-removing engine, vanilla engines cannot load them");
// The note on GL nodes alone, said once, and a level's on its GL layout.
const std::regex kGlNote(
    "quorbit: the levels have GL nodes only, as asked, their SEGS, SSECTORS and NODES left empty; only engines that "
    "build their own nodes or read GL nodes alone can load them"
    "|MAP[0-9][0-9]: note: its GL nodes do not fit version 2's 16-bit numbers, so they are written in version 5");
const std::regex kUnusable("T\\.WAD is not a valid WAD file|T\\.WAD: not enough memory for the directory.*");

// The levels standard error names as refused.
std::set<std::string> RefusedLevels(const std::string& err) {
    std::set<std::string> levels;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("MAP", 0) == 0) levels.insert(line.substr(0, 5));
    return levels;
}

std::string LevelOf(const std::string& changed) { return changed.substr(0, changed.find('/')); }

struct SweepCase {
    const char* name;
    bool realData;
    std::vector<std::string> options;
    bool persistent; // every allocation from the chosen one on fails, not just that one
};

class OutOfMemory : public ::testing::TestWithParam<SweepCase> {};

TEST_P(OutOfMemory, EveryAllocationMayFailWithoutASignalOrALostFile) {
    const SweepCase& c = GetParam();
    Bytes original;
    if (c.realData) {
        std::string shared = SharedWad("freedoom2.wad");
        if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
        original = RealLevels(shared, {"MAP01", "MAP07", "MAP12", "MAP28"});
    } else {
        original = SyntheticLevels();
    }
    std::vector<std::string> args = c.options;
    args.push_back("T.WAD");

    // The whole rebuild, and how many allocations it takes.
    TempDir clean;
    WriteFile(clean.File("T.WAD"), original);
    RunResult reference = RunFailing(0, 0, args, clean.Path());
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(reference.err, counted, std::regex("allocations: ([0-9]+)")));
    const uint64_t total = std::stoull(counted[1]);
    const Bytes full = ReadFile(clean.File("T.WAD"));
    const std::vector<std::string> rebuilt = ChangedLumps(original, full);

    // The first allocations (start-up, the command line, the directory,
    // the workers), then a sample across the run.
    std::vector<uint64_t> sample;
    for (uint64_t n = 1; n <= 24; ++n) sample.push_back(n);
    constexpr uint64_t kSpread = 36;
    for (uint64_t k = 1; k <= kSpread; ++k) sample.push_back(24 + k * (total - 24) / (kSpread + 1) + k % 7);
    for (uint64_t first : sample) {
        SCOPED_TRACE("allocation " + std::to_string(first) + " of " + std::to_string(total));
        TempDir dir;
        WriteFile(dir.File("T.WAD"), original);
        RunResult run = RunFailing(first, c.persistent ? UINT64_MAX : 1, args, dir.Path());
        ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 255) << run.status << "\n" << run.err;

        // Only the run's end for want of memory may come before the banner.
        bool banner = run.err.rfind(BannerText(), 0) == 0;
        EXPECT_TRUE(banner || run.status == 255) << run.err;
        std::istringstream lines(run.err.substr(banner ? BannerText().size() : 0));
        std::string line;
        bool expected = true;
        while (std::getline(lines, line))
            expected &= std::regex_match(line, kMemoryLine) || std::regex_match(line, kExtendedNote) ||
                        std::regex_match(line, kGlNote) || (run.status == 255 && std::regex_match(line, kUnusable));
        EXPECT_TRUE(expected) << run.err;
        std::string lowered = run.out;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
        if (run.status != 255) {
            EXPECT_EQ(lowered.find("error"), std::string::npos) << run.out;
        }

        Bytes after = ReadFile(dir.File("T.WAD"));
        std::set<std::string> refused = RefusedLevels(run.err);
        if (run.status == 0) {
            EXPECT_TRUE(after == full) << "not the whole rebuild";
        } else if (run.status == 255) {
            EXPECT_TRUE(after == original) << "the file changed";
        } else if (after != original) {
            EXPECT_EQ(RewriteFault(original, after), "");
            std::vector<std::string> expected;
            for (const std::string& lump : rebuilt)
                if (!refused.count(LevelOf(lump))) expected.push_back(lump);
            EXPECT_EQ(ChangedLumps(original, after), expected);
        }
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"}) << "a temporary file was left";
    }
}

const SweepCase kSweeps[] = {
    {"RealOneJob", true, {"-j1"}, false},
    {"RealFourJobs", true, {"-j4"}, false},
    {"RealFourJobsFromThenOn", true, {"-j4"}, true},
    {"SyntheticOneJobFromThenOn", false, {"-j1"}, true},
    {"SyntheticThreeJobsCompressed", false, {"-j3", "-z"}, false},
    {"SyntheticDefaultJobs", false, {}, false},
    {"RealFourJobsGl", true, {"-j4", "-g"}, false},
    {"SyntheticOneJobGlOnlyFromThenOn", false, {"-j1", "-x"}, true},
    {"SyntheticTwoJobsCompressedGl", false, {"-j2", "-z", "-g"}, false},
};

INSTANTIATE_TEST_SUITE_P(Sweep, OutOfMemory, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

// Wherever memory runs out for good, the program leaves the terminal as a
// run that had all it needed does: the cursor shown, the keyboard's mode as
// it was.
TEST(OutOfMemory, TheTerminalIsGivenBackWhereverMemoryRunsOut) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), SyntheticLevels());
    const std::vector<std::string> args = {"-j2", "T.WAD"};
    TerminalRun clean = RunFailingInTerminal(0, 0, args, dir.Path());
    ASSERT_EQ(clean.status, 0) << clean.output;
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(clean.output, counted, std::regex("allocations: ([0-9]+)")));
    const uint64_t total = std::stoull(counted[1]);
    constexpr uint64_t kPoints = 16;
    int refused = 0;
    for (uint64_t k = 1; k <= kPoints; ++k) {
        uint64_t first = k * total / (kPoints + 1);
        SCOPED_TRACE("from allocation " + std::to_string(first) + " of " + std::to_string(total));
        WriteFile(dir.File("T.WAD"), SyntheticLevels());
        TerminalRun run = RunFailingInTerminal(first, UINT64_MAX, args, dir.Path());
        // The progress a worker records for the screen takes memory as the
        // clock has it drawn: a run may end before the allocation the clean
        // one counted to, or meet refusals only there, where the display
        // just misses a few moves.
        EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 255) << run.status << "\n" << run.output;
        if (run.status != 0) {
            EXPECT_NE(run.output.find("not enough memory"), std::string::npos) << run.output;
            ++refused;
        }
        TestTerminal screen(80);
        screen.Feed(run.output);
        EXPECT_TRUE(screen.CursorVisible());
        EXPECT_EQ(run.settings.c_lflag, clean.settings.c_lflag);
        EXPECT_EQ(run.settings.c_cc[VMIN], clean.settings.c_cc[VMIN]);
    }
    EXPECT_GE(refused, static_cast<int>(kPoints) / 2) << "most runs should have ended for want of memory";
}

// The rebuilt lumps of a build, one after another with their counts.
Bytes Flattened(RebuiltLumps lumps) {
    Bytes all;
    auto add = [&](const LumpBuffer& bytes, size_t size) {
        if (bytes) all.insert(all.end(), bytes.get(), bytes.get() + size);
        all.push_back(0xFF);
    };
    add(lumps.vertexes, static_cast<size_t>(lumps.vertexCount) * sizeof(WadVertex));
    add(lumps.segs, static_cast<size_t>(lumps.segCount) * sizeof(WadSeg));
    add(lumps.subsectors, static_cast<size_t>(lumps.subsectorCount) * sizeof(WadSubsector));
    add(lumps.nodes, lumps.format ? lumps.nodesSize : static_cast<size_t>(lumps.nodeCount) * sizeof(WadNode));
    return all;
}

// A builder that ran out of memory at any allocation of a level, whatever
// stage it was in, builds the next level as a fresh one does: nothing of the
// failed build (the side count's sector groups among it) is left to read.
// Each level in turn is the one that fails, and every builder is kept from
// level to level as a run keeps it.
TEST(OutOfMemory, ABuilderThatRanOutBuildsTheNextLevelAsAFreshOne) {
    const LevelSketch levels[] = {MakeSlantedRooms(3), MakeHall(10), MakeStrips(5), SquareRoom()};
    std::vector<Bytes> expected;
    for (const LevelSketch& sketch : levels) {
        NodeBuilder fresh;
        std::unique_ptr<Level> level = LevelFromSketch(sketch);
        fresh.BuildNodes(*level);
        expected.push_back(Flattened(TakeRebuiltLumps(fresh)));
    }
    for (size_t failing = 0; failing < std::size(levels); ++failing) {
        size_t next = (failing + 1) % std::size(levels);
        // Counted on a builder with the same past as the ones that fail.
        NodeBuilder counter;
        std::unique_ptr<Level> before = LevelFromSketch(levels[next]);
        counter.BuildNodes(*before);
        (void)TakeRebuiltLumps(counter);
        std::unique_ptr<Level> counted = LevelFromSketch(levels[failing]);
        FailAllocations(0, 0);
        counter.BuildNodes(*counted);
        (void)TakeRebuiltLumps(counter);
        uint64_t total = AllocationsCounted();
        StopFailingAllocations();
        for (uint64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE("level " + std::to_string(failing) + ", allocation " + std::to_string(n) + " of " +
                         std::to_string(total));
            NodeBuilder builder;
            // The builder first holds a level of its own, as in a run.
            std::unique_ptr<Level> earlier = LevelFromSketch(levels[next]);
            builder.BuildNodes(*earlier);
            (void)TakeRebuiltLumps(builder);
            std::unique_ptr<Level> level = LevelFromSketch(levels[failing]);
            FailAllocations(n, 1);
            bool refused = false;
            try {
                builder.BuildNodes(*level);
                (void)TakeRebuiltLumps(builder);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            StopFailingAllocations();
            EXPECT_TRUE(refused);
            std::unique_ptr<Level> after = LevelFromSketch(levels[next]);
            builder.BuildNodes(*after);
            EXPECT_TRUE(Flattened(TakeRebuiltLumps(builder)) == expected[next]);
        }
    }
}

// The same for a level whose first tree sends it to the mending build:
// memory running out in the first tree, the survey or the second build
// leaves nothing of either, and the builder mends that level again next
// time as a fresh one does.
TEST(OutOfMemory, AMendingBuildThatRanOutLeavesTheBuilderAsAFreshOne) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    const LevelLumps mends = GeometryOf(copy.Archive(), "MAP01");
    NodeBuilder fresh;
    std::unique_ptr<Level> reference = LevelFromLumps(mends);
    FailAllocations(0, 0);
    fresh.BuildNodes(*reference);
    uint64_t total = AllocationsCounted();
    StopFailingAllocations();
    ASSERT_TRUE(NodeBuilderAccess(fresh).BuiltMending());
    const Bytes expected = Flattened(TakeRebuiltLumps(fresh));
    const Bytes expectedRoom = [] {
        NodeBuilder builder;
        std::unique_ptr<Level> room = LevelFromSketch(SquareRoom());
        builder.BuildNodes(*room);
        return Flattened(TakeRebuiltLumps(builder));
    }();
    // A sample across the build, and its last allocations: the survey's and
    // the mending tree's, which reuses the first tree's blocks and takes few.
    std::vector<uint64_t> sample;
    constexpr uint64_t kPoints = 40, kLast = 24;
    for (uint64_t k = 1; k <= kPoints; ++k) sample.push_back(k * total / (kPoints + 1) + k % 5);
    for (uint64_t n = total > kLast ? total - kLast + 1 : 1; n <= total; ++n) sample.push_back(n);
    for (uint64_t n : sample) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        NodeBuilder builder;
        std::unique_ptr<Level> level = LevelFromLumps(mends);
        FailAllocations(n, 1);
        bool refused = false;
        try {
            builder.BuildNodes(*level);
            (void)TakeRebuiltLumps(builder);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        StopFailingAllocations();
        EXPECT_TRUE(refused);
        EXPECT_FALSE(NodeBuilderAccess(builder).BuiltMending());
        std::unique_ptr<Level> room = LevelFromSketch(SquareRoom());
        builder.BuildNodes(*room);
        EXPECT_FALSE(NodeBuilderAccess(builder).BuiltMending());
        EXPECT_TRUE(Flattened(TakeRebuiltLumps(builder)) == expectedRoom);
        std::unique_ptr<Level> again = LevelFromLumps(mends);
        builder.BuildNodes(*again);
        EXPECT_TRUE(NodeBuilderAccess(builder).BuiltMending());
        EXPECT_TRUE(Flattened(TakeRebuiltLumps(builder)) == expected);
    }
}

} // namespace
