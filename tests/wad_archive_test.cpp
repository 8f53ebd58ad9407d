// Opening WAD files, directory searches and lump reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

// An entry pointer for any position, also past the end of the directory,
// made without pointer arithmetic outside the array.
const WadDirEntry* EntryAt(const WadArchive& a, int position) {
    // A negative position stands for an absent bound, which FindEntry takes as null. Testing it
    // first also keeps the cast to an unsigned number below from wrapping.
    if (position < 0) return nullptr;
    auto base = reinterpret_cast<uintptr_t>(a.Directory());
    // A directory entry takes 16 bytes, so the address is computed in bytes.
    return reinterpret_cast<const WadDirEntry*>(base + static_cast<uintptr_t>(position) * 16);
}

// Null becomes -1, the mark the case table uses for "nothing found".
int PositionOf(const WadArchive& a, const WadDirEntry* e) { return e ? static_cast<int>(e - a.Directory()) : -1; }

} // namespace

// The cases damage one thing at a time in a good file of two entries: the magic, the directory's
// offset or the lump count. The archive must then report itself invalid, not open with part of a
// directory.
TEST(WadArchive, OpensOnlyFilesWithMagicAndDirectoryInside) {
    Bytes good = WadBuilder().Lump("THINGS", {1, 2, 3}).Marker("MAP01").Build();
    Bytes lowerMagic = WadBuilder().Lump("THINGS", {1}).Build("iwad");
    Bytes directoryPastEnd = good;
    // Two entries need 32 bytes, but only 16 are left from this offset to the end of the file.
    SetDirectoryOffset(directoryPastEnd, static_cast<int32_t>(good.size()) - 16);
    Bytes negativeDirectory = good;
    SetDirectoryOffset(negativeDirectory, -16);
    Bytes absurdCount = good;
    // At 16 bytes an entry this count asks for 0x7FFFFFFF0 bytes. Cut to 32 bits the product would
    // be 0xFFFFFFF0, or -16 when signed, so the size check has to be made in a wider type.
    SetLumpCount(absurdCount, 0x7FFFFFFF);
    const struct {
        const char* what;
        Bytes bytes;
        bool valid;
        uint32_t lumps;
    } cases[] = {
        {"PWAD", good, true, 2},
        {"IWAD", WadBuilder().Lump("A", {9}).Build("IWAD"), true, 1},
        {"just IWAD: short header, empty directory", {'I', 'W', 'A', 'D'}, true, 0},
        {"lower-case magic", lowerMagic, false, 0},
        {"empty file", {}, false, 0},
        {"directory reaching past the end", directoryPastEnd, false, 0},
        {"directory before the start", negativeDirectory, false, 0},
        {"lump count larger than the file", absurdCount, false, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.File("T.WAD"), c.bytes);
        // The archive lives for one round, so the next case can write the same file name again.
        WadArchive a(dir.File("T.WAD").c_str());
        EXPECT_EQ(a.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(a.LumpCount(), c.lumps);
        }
    }
}

TEST(WadArchive, UnopenableFileIsNotValid) {
    TempDir dir;
    // A FIFO with no writer would block a plain open for ever.
    ASSERT_EQ(mkfifo(dir.File("FIFO.WAD").c_str(), 0600), 0);
    // A missing file, a folder and a FIFO fail in different ways, but each leaves an archive that
    // is not valid and still reports the name it was given.
    for (const std::string& path : {dir.File("MISSING.WAD"), dir.Path(), dir.File("FIFO.WAD")}) {
        WadArchive a(path.c_str());
        EXPECT_FALSE(a.IsValid()) << path;
        EXPECT_EQ(a.Name(), path);
    }
}

TEST(WadArchive, OpensNameTypedInOtherCase) {
    TempDir dir;
    WriteFile(dir.File("doom2.wad"), WadBuilder().Lump("THINGS", {7}).Build());
    WadArchive a(dir.File("DOOM2.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    // The name stays as typed, although the file that was opened is spelled in lower case.
    EXPECT_EQ(a.Name(), dir.File("DOOM2.WAD"));
    uint32_t size = 0;
    LumpBuffer things = a.ReadNamedLump("THINGS", &size);
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(things[0], 7);
}

TEST(WadArchive, FindEntryHonoursRangeAndNameRules) {
    Bytes wad = WadBuilder()
                    .Lump("THINGS", {1})      // 0
                    .Lump("E1M10", {})        // 1
                    .Lump("THINGS", {2})      // 2
                    .Lump("VERTEXES", {3, 4}) // 3
                    .Lump("E1M1", {})         // 4, name field gets leftovers
                    .Lump("LINEDEFS", {5})    // 5
                    .Build();
    // The explicit length of 8 keeps the bytes after the NUL. The search must stop at that NUL, so
    // this entry still answers to "E1M1".
    SetEntryName(wad, 4, std::string("E1M1\0XYZ", 8));
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    ASSERT_EQ(a.LumpCount(), 6u);

    // A search covers positions from first up to but not including stop. LINEDEFS at 5 is found
    // with stop 6 and missed with stop 5. A stop of 7 lies beyond the end of six entries and makes
    // the search find nothing, even for THINGS at 0. Names compare by case and in full up to eight
    // characters, so "VERTEXESX" finds VERTEXES but "THING" does not find THINGS.
    const struct {
        const char* name;
        int first, stop; // -1: none
        int found;       // -1: nothing
    } cases[] = {
        {"THINGS", -1, -1, 0},    {"THINGS", 1, -1, 2},    {"THINGS", 2, -1, 2},  {"THINGS", 3, -1, -1},
        {"THINGS", 6, -1, -1},    {"THINGS", 7, -1, -1},   {"THINGS", -1, 7, -1}, {"THINGS", 0, 7, -1},
        {"THINGS", 2, 2, -1},     {"THINGS", 3, 2, -1},    {"THINGS", -1, 1, 0},  {"THINGS", -1, 0, -1},
        {"LINEDEFS", 5, 6, 5},    {"LINEDEFS", -1, 5, -1}, {"E1M1", -1, -1, 4},   {"E1M10", -1, -1, 1},
        {"VERTEXESX", -1, -1, 3}, {"things", -1, -1, -1},  {"THING", -1, -1, -1}, {"", -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " first " << c.first << " stop " << c.stop);
        const WadDirEntry* e = a.FindEntry(c.name, EntryAt(a, c.first), EntryAt(a, c.stop));
        EXPECT_EQ(PositionOf(a, e), c.found);
    }
}

TEST(WadArchive, EmptyArchiveFindsNothing) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), {'I', 'W', 'A', 'D'});
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.FindEntry("THINGS"), nullptr);
    // Starting at 5 shows that a failed read sets the size to 0 itself.
    uint32_t size = 5;
    EXPECT_EQ(a.ReadNamedLump("THINGS", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(WadArchive, ReadLumpGivesEntryBytesAndZeroFillsPastTheEnd) {
    Bytes wad = WadBuilder()
                    .Lump("A", {1, 2, 3})
                    .Marker("MAP01")
                    .Lump("TAIL", {4, 5})     // made to reach past the end
                    .Lump("HUGE", {6})        // made larger than the file
                    .Lump("NEGATIVE", {7, 8}) // made to start before the file
                    .Build();
    int32_t size = static_cast<int32_t>(wad.size());
    // TAIL starts two bytes before the end and claims six, so a read gives those two bytes, which
    // belong to the directory, and four zeros.
    SetEntry(wad, 2, size - 2, 6);
    // A size greater than the whole file is refused: no buffer is made and the size comes back as
    // 0.
    SetEntry(wad, 3, 12, static_cast<uint32_t>(size) + 1);
    // An entry starting before the file still gets a buffer of its size, here two zeros.
    SetEntry(wad, 4, -4, 2);
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());

    const struct {
        int position;
        bool inFile;
        bool buffer;
        Bytes bytes;
    } cases[] = {
        {0, true, true, {1, 2, 3}},
        {1, true, true, {}},
        {2, false, true, {wad[wad.size() - 2], wad[wad.size() - 1], 0, 0, 0, 0}},
        {3, false, false, {}},
        {4, false, true, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const WadDirEntry* e = &a.Directory()[c.position];
        EXPECT_EQ(a.EntryInFile(e), c.inFile);
        uint32_t got = 99;
        LumpBuffer bytes = a.ReadLump(e, &got);
        // An empty lump gives a buffer that is not null with size 0; null is kept for a read that
        // was refused. Testing the size alone would not tell the two apart.
        ASSERT_EQ(bytes != nullptr, c.buffer);
        ASSERT_EQ(got, c.bytes.size());
        EXPECT_EQ(Bytes(bytes.get(), bytes.get() + got), c.bytes);
    }
    uint32_t got = 99;
    EXPECT_EQ(a.ReadLump(nullptr, &got), nullptr);
    EXPECT_EQ(got, 0u);
}

TEST(WadArchive, ReadNamedLumpSearchesTheRange) {
    Bytes wad = WadBuilder().Lump("X", {1}).Marker("MAP01").Lump("X", {2}).Build();
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    uint32_t size = 0;
    // MAP01 is entry 1, so the search starts there and passes over the X at 0.
    LumpBuffer x = a.ReadNamedLump("X", &size, a.FindEntry("MAP01"));
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(x[0], 2);
    // Equal bounds make an empty range, so nothing is read.
    EXPECT_EQ(a.ReadNamedLump("X", &size, a.FindEntry("MAP01"), a.FindEntry("MAP01")), nullptr);
    EXPECT_EQ(size, 0u);
}
