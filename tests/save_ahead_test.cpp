// The save written ahead of the levels: what no level still waiting can change
// is in the new file before the last level's turn, and what one can change is
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/save_ahead.h"
#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

LevelName NameOf(const char* text) {
    LevelName name;
    std::strncpy(name.text, text, 8);
    return name;
}

LumpBuffer Filled(size_t n, uint8_t value) {
    LumpBuffer bytes(new uint8_t[n]);
    std::memset(bytes.get(), value, n);
    return bytes;
}

// Every lump's name and bytes, in directory order: what a reader of the file
// sees, wherever the bytes stand.
std::vector<std::pair<std::string, Bytes>> LumpsOf(const Bytes& wad) {
    std::vector<std::pair<std::string, Bytes>> lumps;
    for (const WadDirEntry& entry : DirectoryOf(wad)) {
        Bytes bytes(wad.begin() + entry.offset, wad.begin() + entry.offset + entry.size);
        lumps.emplace_back(std::string(entry.name, strnlen(entry.name, 8)), std::move(bytes));
    }
    return lumps;
}

bool Holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// What the save's temporary file in `dir` holds so far: the file this
// process has open there that is not `original` (unnamed, or a hidden name).
Bytes TemporaryFileBytes(const std::string& dir, const std::string& original) {
    const std::string canonicalDir = std::filesystem::canonical(dir).string();
    const std::string canonicalOriginal = std::filesystem::canonical(original).string();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code fault;
        std::string target = std::filesystem::read_symlink(fd.path(), fault).string();
        if (fault || target.rfind(canonicalDir + "/", 0) != 0 || target == canonicalOriginal) continue;
        return ReadFile(fd.path().string());
    }
    return {};
}

// Three levels, then what follows the last one in a real file: graphics
// and music no level's update touches.
struct Fixture {
    Bytes wad;
    Bytes music = Bytes(300000, 0x6D);
    Bytes lastThings = Bytes(24, 0x33);
};

Fixture ThreeLevelsAndTail() {
    Fixture f;
    WadBuilder wad;
    const char* levels[] = {"MAP01", "MAP02", "MAP03"};
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t value = static_cast<uint8_t>(0x10 + 3 * i);
        wad.Marker(levels[i])
            .Lump("THINGS", i == 2 ? f.lastThings : Bytes(12, value))
            .Lump("NODES", Bytes(40, value + 1))
            .Lump("SECTORS", Bytes(26, value + 2));
    }
    f.wad = wad.Lump("PLAYPAL", Bytes(768, 0x50)).Lump("D_RUNNIN", f.music).Lump("F_END", {}).Build();
    return f;
}

} // namespace

TEST(SaveAhead, WritesTheTailBeforeTheLastLevelsTurn) {
    const Fixture f = ThreeLevelsAndTail();
    TempDir dir;
    const std::string path = dir.File("T.WAD");
    WriteFile(path, f.wad);
    Bytes expected;
    {
        // The same changes saved at the end, for the lumps to compare with.
        TempDir other;
        WriteFile(other.File("T.WAD"), f.wad);
        WadArchive a(other.File("T.WAD").c_str());
        for (const char* level : {"MAP01", "MAP02", "MAP03"})
            a.ReplaceLump(a.FindEntry("NODES", a.FindEntry(level)), 64, Filled(64, level[4]));
        ASSERT_EQ(a.Save(), 0) << a.SaveFault();
        expected = ReadFile(other.File("T.WAD"));
    }

    WadArchive a(path.c_str());
    a.BeginSave(nullptr, true);
    SaveAhead ahead(a, std::nullopt);
    ASSERT_EQ(ahead.LevelsWaiting(), 3u);
    a.ReplaceLump(a.FindEntry("NODES"), 64, Filled(64, '1'));
    ahead.LevelDone(NameOf("MAP01"));
    // The time a run spends waiting for a build: the copies placed go in,
    // by the save's thread or here.
    for (int slices = 0; ahead.WhileWaiting(); ++slices) ASSERT_LT(slices, 100);
    a.WaitForPlacedCopies();

    // MAP02 and MAP03 are still to come, and the music is in already; so
    // are MAP01's new NODES, but nothing of MAP03.
    const Bytes early = TemporaryFileBytes(dir.Path(), path);
    EXPECT_TRUE(Holds(early, f.music));
    EXPECT_TRUE(Holds(early, Bytes(64, '1')));
    EXPECT_FALSE(Holds(early, f.lastThings));
    EXPECT_EQ(ReadFile(path), f.wad);

    a.ReplaceLump(a.FindEntry("NODES", a.FindEntry("MAP02")), 64, Filled(64, '2'));
    ahead.LevelDone(NameOf("MAP02"));
    a.ReplaceLump(a.FindEntry("NODES", a.FindEntry("MAP03")), 64, Filled(64, '3'));
    ahead.LevelDone(NameOf("MAP03"));
    ASSERT_EQ(a.FinishSave(), 0) << a.SaveFault();
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    // The same lumps in the same directory; only where the bytes stand differs.
    const Bytes saved = ReadFile(path);
    EXPECT_EQ(LumpsOf(saved), LumpsOf(expected));
    EXPECT_EQ(saved.size(), expected.size());
}

// Entries a waiting level's update may change though they stand outside its
// ten lumps: changed only after the others went in, they still give a sound
// save. Had one been written ahead, the save would fail at its end.
TEST(SaveAhead, HoldsBackWhatAWaitingLevelsUpdateMayChange) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> lastLevel; // after MAP02's marker
        const char* changed;                                  // the entry the update gives new bytes
    };
    const Bytes tail(5000, 0x77);
    const std::vector<Case> cases = {
        {"a REJECT among the lumps after the level, which has none",
         {{"THINGS", Bytes(10, 1)},
          {"NODES", Bytes(28, 2)},
          {"SECTORS", Bytes(26, 3)},
          {"COLORMAP", tail},
          {"REJECT", Bytes(9, 4)}},
         "REJECT"},
        {"the level's GL nodes",
         {{"THINGS", Bytes(10, 1)},
          {"NODES", Bytes(28, 2)},
          {"GL_MAP02", {}},
          {"GL_VERT", Bytes(16, 5)},
          {"COLORMAP", tail}},
         "GL_VERT"},
        {"a text level's ZNODES",
         {{"TEXTMAP", Bytes(40, 'n')}, {"ZNODES", Bytes(20, 6)}, {"ENDMAP", {}}, {"COLORMAP", tail}},
         "ZNODES"},
    };
    // What each level's update may change is found at the first turn, or
    // before it in the time the run waits for the first level's build.
    for (const auto& [c, early] : {std::pair{cases[0], false},
                                   {cases[1], false},
                                   {cases[2], false},
                                   {cases[0], true},
                                   {cases[1], true},
                                   {cases[2], true}}) {
        SCOPED_TRACE(std::string(c.what) + (early ? ", found before the first turn" : ""));
        WadBuilder builder;
        builder.Marker("MAP01")
            .Lump("THINGS", Bytes(10, 7))
            .Lump("NODES", Bytes(28, 8))
            .Lump("SECTORS", Bytes(26, 9));
        builder.Marker("MAP02");
        for (const auto& [name, bytes] : c.lastLevel) builder.Lump(name, bytes);
        const Bytes wad = builder.Build();
        TempDir dir;
        const std::string path = dir.File("T.WAD");
        WriteFile(path, wad);

        WadArchive a(path.c_str());
        a.BeginSave(nullptr, true);
        SaveAhead ahead(a, std::nullopt);
        ASSERT_EQ(ahead.LevelsWaiting(), 2u);
        if (early) {
            EXPECT_TRUE(ahead.WhileWaiting());
        }
        a.ReplaceLump(a.FindEntry("NODES"), 4, Filled(4, 0xEE));
        ahead.LevelDone(NameOf("MAP01"));
        while (ahead.WhileWaiting()) {}
        a.WaitForPlacedCopies();
        EXPECT_TRUE(Holds(TemporaryFileBytes(dir.Path(), path), tail));
        const WadDirEntry* entry = a.FindEntry(c.changed, a.FindEntry("MAP02"));
        ASSERT_NE(entry, nullptr);
        a.ReplaceLump(entry, 3, Filled(3, 0xDD));
        ahead.LevelDone(NameOf("MAP02"));
        ASSERT_EQ(a.FinishSave(), 0) << a.SaveFault();

        const auto lumps = LumpsOf(ReadFile(path));
        const auto changed =
            std::find_if(lumps.begin() + 5, lumps.end(), [&](const auto& lump) { return lump.first == c.changed; });
        ASSERT_NE(changed, lumps.end());
        EXPECT_EQ(changed->second, Bytes(3, 0xDD));
        EXPECT_EQ(lumps.size(), DirectoryOf(wad).size());
    }
}
