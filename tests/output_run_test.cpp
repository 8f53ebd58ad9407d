// Runs of the built program as editors and map generators make them: an
// unbuilt map written to another file with -o in each spelling, onto the
// input itself, in place, and with -b.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "driver/report.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/rewrite_check.h"

using namespace quorbit;

using namespace fixture;

namespace {

const std::vector<std::string> kGeometryOnly = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};

// What an editor hands over: one level with only its geometry.
Bytes UnbuiltMap() { return WadBuilder().LevelWith("MAP01", MakeLumps(SquareRoom()), kGeometryOnly).Build(); }

const std::string kRejectNote =
    "MAP01: REJECT made of 1 zero byte for 1 sector, so every sector may see every other (the level had none)\n";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> BuiltLevel() {
    return {"MAP01/SEGS (new)", "MAP01/SSECTORS (new)", "MAP01/NODES (new)", "MAP01/REJECT (new)",
            "MAP01/BLOCKMAP (new)"};
}

} // namespace

TEST(OutputRun, EveryOutputSpellingWritesTheBuiltMapAndLeavesTheInput) {
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", "out.wad", "in.wad"},
        {"-oout.wad", "in.wad"},
        {"--output", "out.wad", "in.wad"},
        {"--output=out.wad", "in.wad"},
    };
    for (const auto& args : spellings) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        Bytes input = UnbuiltMap();
        WriteFile(dir.File("in.wad"), input);
        // An old result must give way to the new one.
        WriteFile(dir.File("out.wad"), {'o', 'l', 'd'});
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, BannerText() + kRejectNote);
        EXPECT_NE(run.out.find("\nSaving to out.wad...\n"), std::string::npos) << run.out;
        EXPECT_EQ(Lower(run.out + run.err).find("error"), std::string::npos);
        EXPECT_EQ(ReadFile(dir.File("in.wad")), input);
        Bytes output = ReadFile(dir.File("out.wad"));
        EXPECT_EQ(RewriteFault(input, output), "");
        EXPECT_EQ(ChangedLumps(input, output), BuiltLevel());
        EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"in.wad", "out.wad"}));
    }
}

// The caller expects the file it named, so it is written even when no level
// changed, also when it is the input; a read-only input is only read.
TEST(OutputRun, OutputIsWrittenEvenUnchangedOntoTheInputOrFromAReadOnlyInput) {
    TempDir dir;
    WriteFile(dir.File("t.wad"), UnbuiltMap());
    ASSERT_EQ(RunQuorbit({"-o", "built.wad", "t.wad"}, dir.Path()).status, 0);
    Bytes built = ReadFile(dir.File("built.wad"));

    ino_t before = InodeOf(dir.File("built.wad"));
    RunResult same = RunQuorbit({"-o", "built.wad", "built.wad"}, dir.Path());
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, BannerText());
    EXPECT_NE(same.out.find("No Levels needed updating."), std::string::npos);
    EXPECT_EQ(ReadFile(dir.File("built.wad")), built);
    EXPECT_NE(InodeOf(dir.File("built.wad")), before) << "the output was not written anew";

    ASSERT_EQ(chmod(dir.File("t.wad").c_str(), 0444), 0);
    Bytes input = ReadFile(dir.File("t.wad"));
    RunResult readOnly = RunQuorbit({"--output=copy.wad", "t.wad"}, dir.Path());
    EXPECT_EQ(readOnly.status, 0);
    EXPECT_EQ(ReadFile(dir.File("copy.wad")), built);
    EXPECT_EQ(ReadFile(dir.File("t.wad")), input);
}

TEST(OutputRun, OutputWithTestModeIsAUsageError) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), UnbuiltMap());
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"/t", "-o", "out.wad", "t"}, "option '--output' writes a file, which test mode does not"},
        {{"-o", "out.wad", "t", "--test"}, "option '--output' writes a file, which test mode does not"},
        {{"--output=", "t"}, "option '--output': the output file name is empty"},
        {{"t", "-o"}, "option '-o' needs an argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, BannerText() + "quorbit: " + c.error + "\nTry 'quorbit --help' for more information.\n");
    }
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

// In place, as an editor may call it on its temporary file: the level is
// completed, and a second run finds nothing to do and writes nothing.
TEST(OutputRun, InPlaceTheUnbuiltMapIsCompletedOnce) {
    TempDir dir;
    Bytes input = UnbuiltMap();
    WriteFile(dir.File("TMP.WAD"), input);
    RunResult first = RunQuorbit({"tmp"}, dir.Path());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, BannerText() + kRejectNote);
    Bytes built = ReadFile(dir.File("TMP.WAD"));
    EXPECT_EQ(ChangedLumps(input, built), BuiltLevel());

    ino_t before = InodeOf(dir.File("TMP.WAD"));
    RunResult second = RunQuorbit({"tmp"}, dir.Path());
    EXPECT_EQ(second.err, BannerText());
    EXPECT_NE(second.out.find("No Levels needed updating."), std::string::npos);
    EXPECT_EQ(InodeOf(dir.File("TMP.WAD")), before);
    EXPECT_EQ(ReadFile(dir.File("TMP.WAD")), built);
}

// A stored BLOCKMAP is kept unless -b asks for a new one.
TEST(OutputRun, StoredBlockmapIsKeptUnlessRebuildingIsAsked) {
    LevelLumps lumps = MakeLumps(SquareRoom());
    lumps.blockmap = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes input = WadBuilder().Level("MAP01", lumps).Build();
    const std::vector<std::string> nodes = {"MAP01/SEGS", "MAP01/SSECTORS"};
    for (const char* option : {"", "--block", "--blockmap"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        WriteFile(dir.File("T.WAD"), input);
        std::vector<std::string> args = {"t"};
        if (*option) args.insert(args.begin(), option);
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, BannerText());
        std::vector<std::string> changed = nodes;
        if (*option) changed.push_back("MAP01/BLOCKMAP");
        EXPECT_EQ(ChangedLumps(input, ReadFile(dir.File("T.WAD"))), changed);
    }
}

// Two rooms far apart: the grid between them is mostly empty blocks, whose
// offsets alone pass what vanilla engines read, or what 16 bits can hold.
TEST(OutputRun, BlockmapBeyondTheOffsetLimitsIsWarnedOf) {
    const struct {
        int far;
        std::string warning;
        bool empty;
    } cases[] = {
        {14000, "MAP01: warning: the BLOCKMAP's offsets pass 32767 words, so vanilla engines cannot use it\n", false},
        {30000,
         "MAP01: warning: the BLOCKMAP does not fit 16-bit offsets and is written empty; limit-removing engines "
         "build their own\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.far);
        LevelSketch rooms;
        rooms.Box(-c.far, -c.far, -c.far + 64, -c.far + 64);
        rooms.Box(c.far, c.far, c.far + 64, c.far + 64);
        LevelLumps lumps = MakeLumps(rooms);
        TempDir dir;
        WriteFile(dir.File("T.WAD"), WadBuilder().LevelWith("MAP01", lumps, kGeometryOnly).Build());
        RunResult run = RunQuorbit({"-o", "out.wad", "t"}, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, BannerText() + c.warning +
                               "MAP01: REJECT made of 1 zero byte for 2 sectors, so every sector may see every other "
                               "(the level had none)\n");
        EXPECT_EQ(Lower(run.out + run.err).find("error"), std::string::npos);
        Bytes out = ReadFile(dir.File("out.wad"));
        std::vector<WadDirEntry> entries = DirectoryOf(out);
        ASSERT_EQ(entries.size(), 11u);
        EXPECT_EQ(std::string(entries[10].name, 8), "BLOCKMAP");
        EXPECT_EQ(entries[10].size == 0, c.empty);
    }
}
