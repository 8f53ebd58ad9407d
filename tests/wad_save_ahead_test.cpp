// A save begun early and written in directory order while later entries still
// change: the same file as a save at the end, and the same failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/files.h"
#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

Bytes ThreeLevels() {
    WadBuilder wad;
    for (const char* level : {"MAP01", "MAP02", "MAP03"})
        wad.Marker(level).Lump("THINGS", {1, 2, 3}).Lump("NODES", Bytes(40, 0x5A)).Lump("SECTORS", {6, 7, 8});
    return wad.Lump("ENDOOM", Bytes(100, 0x11)).Build();
}

LumpBuffer Filled(size_t n, uint8_t value) {
    LumpBuffer bytes(new uint8_t[n]);
    std::memset(bytes.get(), value, n);
    return bytes;
}

// The NODES of each level replaced by `sizes[i]` bytes, level by level; with
// `ahead`, the save is begun first and written up to the next level's marker
// after each, dropping the written bytes with `release`.
Bytes SaveWith(const std::vector<uint32_t>& sizes, bool ahead, bool release = false) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), ThreeLevels());
    WadArchive a(dir.File("T.WAD").c_str());
    EXPECT_TRUE(a.IsValid());
    if (ahead) a.BeginSave(nullptr, release);
    const char* levels[] = {"MAP01", "MAP02", "MAP03"};
    for (size_t i = 0; i < 3; ++i) {
        const WadDirEntry* nodes = a.FindEntry("NODES", a.FindEntry(levels[i]));
        a.ReplaceLump(nodes, sizes[i], Filled(sizes[i], static_cast<uint8_t>(0x30 + i)));
        if (ahead) a.SaveThrough(i < 2 ? a.FindEntry(levels[i + 1]) : nullptr);
    }
    EXPECT_EQ(ahead ? a.FinishSave() : a.Save(), 0) << a.SaveFault();
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    return ReadFile(dir.File("T.WAD"));
}

struct FaultGuard {
    ~FaultGuard() { ClearFileFailures(); }
};

} // namespace

TEST(WadSaveAhead, GivesTheFileASaveAtTheEndGives) {
    for (const std::vector<uint32_t>& sizes : {std::vector<uint32_t>{12, 80, 40}, {0, 0, 0}, {400, 4, 4000}}) {
        Bytes atEnd = SaveWith(sizes, false);
        EXPECT_TRUE(SaveWith(sizes, true) == atEnd);
        EXPECT_TRUE(SaveWith(sizes, true, true) == atEnd);
        EXPECT_NE(atEnd, ThreeLevels());
    }
}

TEST(WadSaveAhead, EntriesChangedAfterTheyWereWrittenFailTheSave) {
    // MAP01 was written already: what it held then is no longer the file's.
    const std::vector<std::pair<const char*, std::function<void(WadArchive&)>>> changes = {
        {"a new size", [](WadArchive& a) { a.ReplaceLump(a.FindEntry("NODES"), 8, Filled(8, 2)); }},
        {"new bytes of the same size", [](WadArchive& a) { a.ReplaceLump(a.FindEntry("NODES"), 40, Filled(40, 2)); }},
        {"the entry gone",
         [](WadArchive& a) { a.DropEntries(static_cast<uint32_t>(a.FindEntry("NODES") - a.Directory()), 1); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        TempDir dir;
        const Bytes wad = ThreeLevels();
        WriteFile(dir.File("T.WAD"), wad);
        WadArchive a(dir.File("T.WAD").c_str());
        a.BeginSave();
        a.ReplaceLump(a.FindEntry("NODES", a.FindEntry("MAP02")), 8, Filled(8, 1));
        a.SaveThrough(a.FindEntry("MAP03"));
        change(a);
        EXPECT_NE(a.FinishSave(), 0);
        EXPECT_EQ(a.SaveFault(), "the directory changed under entries already written");
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    }
}

TEST(WadSaveAhead, AWriteFailureAheadIsTheSavesFailureAtTheEnd) {
    TempDir dir;
    const Bytes wad = ThreeLevels();
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    a.BeginSave();
    {
        FaultGuard guard;
        InjectFileFailure(FileStep::Write, 0);
        a.ReplaceLump(a.FindEntry("NODES"), 8, Filled(8, 1));
        // Big enough to leave the write buffer.
        a.ReplaceLump(a.FindEntry("NODES", a.FindEntry("MAP02")), 1 << 20, Filled(1 << 20, 2));
        a.SaveThrough(a.FindEntry("MAP03"));
    }
    EXPECT_NE(a.FinishSave(), 0);
    EXPECT_EQ(a.SaveFault(), "writing the new file failed: Input/output error");
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    // The recorded bytes stay for a later save.
    EXPECT_EQ(a.Save(), 0) << a.SaveFault();
    EXPECT_NE(ReadFile(dir.File("T.WAD")), wad);
}

// The stored lumps written ahead are copied later, by a thread of the save's
// when it has one: a fault there is still the save's, and the file stays.
TEST(WadSaveAhead, AFaultOfALumpCopiedLaterIsTheSavesAtTheEnd) {
    struct Case {
        FileStep step;
        uint64_t after; // bytes that go through: the header's place, written at once
        const char* fault;
    };
    for (const Case& c :
         {Case{FileStep::Read, 0, "lump THINGS cannot be read: Input/output error"},
          Case{FileStep::Write, sizeof(WadHeader), "writing the new file failed: Input/output error"}}) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        const Bytes wad = ThreeLevels();
        WriteFile(dir.File("T.WAD"), wad);
        WadArchive a(dir.File("T.WAD").c_str());
        a.BeginSave(nullptr, true);
        a.ReplaceLump(a.FindEntry("NODES", a.FindEntry("MAP03")), 8, Filled(8, 1));
        {
            FaultGuard guard;
            InjectFileFailure(c.step, c.after);
            a.SaveThrough(a.FindEntry("MAP03"));
            a.WaitForPlacedCopies();
        }
        EXPECT_NE(a.FinishSave(), 0);
        EXPECT_EQ(a.SaveFault(), c.fault);
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    }
}

TEST(WadSaveAhead, AnAbandonedSaveLeavesTheFileAsItWas) {
    TempDir dir;
    const Bytes wad = ThreeLevels();
    WriteFile(dir.File("T.WAD"), wad);
    {
        WadArchive a(dir.File("T.WAD").c_str());
        a.BeginSave();
        a.ReplaceLump(a.FindEntry("NODES"), 8, Filled(8, 1));
        a.SaveThrough(a.FindEntry("MAP02"));
        a.AbandonSave();
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
        // Begun again and left unfinished when the archive goes.
        a.BeginSave();
        a.SaveThrough(nullptr);
    }
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}
