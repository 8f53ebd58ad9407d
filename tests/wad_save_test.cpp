// Rewriting WAD files: the saved layout, saves that do nothing, and failures
// that must leave the user's file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Lumps from byte 12 in directory order with no gaps, the directory last.
void ExpectCompactLayout(const Bytes& file) {
    std::vector<WadDirEntry> dir = DirectoryOf(file);
    // The header takes 12 bytes. The sum is kept in 64 bits so that adding up lump sizes cannot
    // overflow.
    int64_t position = 12;
    for (size_t i = 0; i < dir.size(); ++i) {
        EXPECT_EQ(dir[i].offset, position) << "entry " << i;
        // An empty lump does not advance the position, so it shares its offset with the entry
        // after it.
        position += dir[i].size;
    }
    EXPECT_EQ(DirectoryOffsetOf(file), position);
    // With 16 bytes for each entry, the file must end exactly where the directory does.
    EXPECT_EQ(file.size(), static_cast<size_t>(position) + 16 * dir.size());
}

struct timespec ModifiedAt(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// An old time, so that any rewrite shows even on a coarse clock.
void BackDate(const std::string& path) {
    // The first time is for access and the second for modification; ModifiedAt reads the second.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Clears injected failures when the scope ends, also when an ASSERT leaves the test early, so they
// cannot reach a later save or test.
struct FaultGuard {
    ~FaultGuard() { ClearFileFailures(); }
};

// Entries 0 to 3 hold 0, 5, 40 and 3 bytes. With the 12-byte header and four directory entries the
// file has 12 + 48 + 64 = 124 bytes, from which the size differences in the tests below follow.
Bytes SmallWad() {
    return WadBuilder()
        .Marker("MAP01")
        .Lump("THINGS", {1, 2, 3, 4, 5})
        .Lump("NODES", Bytes(40, 0x5A))
        .Lump("SECTORS", {6, 7, 8})
        .Build();
}

} // namespace

TEST(WadSave, WritesLumpsInOrderWithoutGapsAndCopiesSharedBytes) {
    Bytes wad = WadBuilder()
                    .Marker("MAP01")           // 0
                    .Lump("THINGS", {1, 2, 3}) // 1
                    .Lump("LINEDEFS", {4, 5})  // 2: made to share the bytes of THINGS
                    .Marker("E1M1")            // 3
                    .Lump("SEGS", {6, 7, 8, 9})
                    .Marker("END") // last: sits where the directory begins
                    .Build("IWAD");
    // LINEDEFS now names the three bytes of THINGS, and its own {4, 5} belong to no entry. The
    // save must write the shared bytes twice and leave the orphaned ones out.
    SetEntry(wad, 2, DirectoryOf(wad)[1].offset, 3);
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());

    // Another name gets a full copy even with nothing pending.
    ASSERT_EQ(a.Save(dir.File("OUT.WAD").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
    Bytes out = ReadFile(dir.File("OUT.WAD"));
    ExpectCompactLayout(out);
    EXPECT_EQ(0, std::memcmp(out.data(), "IWAD", 4));
    std::vector<WadDirEntry> saved = DirectoryOf(out), old = DirectoryOf(wad);
    ASSERT_EQ(saved.size(), 6u);
    // Sizes 0, 3, 3, 0, 4, 0 from byte 12 on give these offsets. The markers share the offset of
    // what follows them, and END stands at 22, where the directory starts.
    const int32_t offsets[] = {12, 12, 15, 18, 18, 22};
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved[i].offset, offsets[i]);
        EXPECT_EQ(0, std::memcmp(saved[i].name, old[i].name, 8));
        EXPECT_EQ(LumpOf(out, saved[i]), LumpOf(wad, old[i]));
    }
    EXPECT_EQ(LumpOf(out, saved[2]), (Bytes{1, 2, 3}));

    // From then on the archive is the copy.
    EXPECT_EQ(a.Name(), dir.File("OUT.WAD"));
    uint32_t size = 0;
    // Reading a lump after the save checks that the new offsets are used together with the new
    // file.
    LumpBuffer segs = a.ReadNamedLump("SEGS", &size);
    EXPECT_EQ(Bytes(segs.get(), segs.get() + size), (Bytes{6, 7, 8, 9}));
}

TEST(WadSave, ShrunkenNodesMoveLaterLumpsEarlier) {
    TempDir dir;
    WriteFile(dir.File("SRC.WAD"), WadBuilder()
                                       .Marker("MAP01")
                                       .Lump("THINGS", Bytes(10, 1))
                                       .Lump("NODES", Bytes(56, 2))
                                       .Lump("SECTORS", Bytes(26, 3))
                                       .Marker("MAP02")
                                       .Lump("NODES", Bytes(28, 4))
                                       .Build());
    {
        // Saving the source once first gives T.WAD the compact layout, so the later differences
        // come from the smaller NODES alone. The inner scope closes this archive before the file
        // is opened again.
        WadArchive src(dir.File("SRC.WAD").c_str());
        ASSERT_EQ(src.Save(dir.File("T.WAD").c_str()), 0);
    }
    const Bytes before = ReadFile(dir.File("T.WAD"));
    WadArchive a(dir.File("T.WAD").c_str());
    // NODES occurs twice; starting at MAP01 picks the one at position 2.
    const WadDirEntry* nodes = a.FindEntry("NODES", a.FindEntry("MAP01"));
    ASSERT_TRUE(a.ReplaceLump(nodes, 28, ToLump(Bytes(28, 9))));
    ASSERT_EQ(a.Save(), 0);

    const Bytes after = ReadFile(dir.File("T.WAD"));
    EXPECT_EQ(after.size(), before.size() - 28);
    ExpectCompactLayout(after);
    std::vector<WadDirEntry> was = DirectoryOf(before), now = DirectoryOf(after);
    // NODES shrinks from 56 to 28 bytes, so entries after position 2 start 28 bytes earlier:
    // SECTORS goes from 78 to 50 and MAP02 from 104 to 76. NODES itself keeps its start at 22.
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i].offset, was[i].offset - (i > 2 ? 28 : 0)) << "entry " << i;

    // The archive now reads the new file; saving again has nothing to do.
    uint32_t size = 0;
    LumpBuffer sectors = a.ReadNamedLump("SECTORS", &size);
    EXPECT_EQ(Bytes(sectors.get(), sectors.get() + size), Bytes(26, 3));
    // The entry in memory held -1 while its bytes were pending; after the save it must hold the
    // place in the new file.
    EXPECT_EQ(a.Directory()[2].offset, now[2].offset);
    // The time is set back after the first save, so a second one that wrote anything would show a
    // recent time.
    BackDate(dir.File("T.WAD"));
    const struct timespec stamp = ModifiedAt(dir.File("T.WAD"));
    EXPECT_EQ(a.Save(), 0);
    EXPECT_EQ(ModifiedAt(dir.File("T.WAD")).tv_sec, stamp.tv_sec);
}

TEST(WadSave, OwnNameWithNothingPendingTouchesNothing) {
    TempDir dir;
    const Bytes wad = SmallWad();
    WriteFile(dir.File("T.WAD"), wad);
    ASSERT_EQ(::symlink("T.WAD", dir.File("LINK.WAD").c_str()), 0);
    WadArchive a(dir.File("T.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    BackDate(dir.File("T.WAD"));
    const struct timespec stamp = ModifiedAt(dir.File("T.WAD"));
    // These are ways to name the archive's own file: its exact name, another case and a symbolic
    // link. They must be recognised as the same file, or a full copy would be made.
    const std::string names[] = {"", dir.File("T.WAD"), dir.File("t.Wad"), dir.File("LINK.WAD")};
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        // An empty name is passed on as null, which means saving under the archive's own name.
        EXPECT_EQ(a.Save(n.empty() ? nullptr : n.c_str()), 0);
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
        const struct timespec now = ModifiedAt(dir.File("T.WAD"));
        EXPECT_EQ(now.tv_sec, stamp.tv_sec);
        EXPECT_EQ(now.tv_nsec, stamp.tv_nsec);
        // The listing also rules out a new file under the other spelling and a temporary one left
        // behind.
        EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"LINK.WAD", "T.WAD"}));
    }
}

// Each failure names its own cause, taken at the failing call, never a
// leftover errno of some earlier call.
TEST(WadSave, FailureAtAnyStepKeepsOriginalAndPendingBytes) {
    // afterBytes is how much goes through before the step fails. In the new file the header ends
    // at 12 and SECTORS starts at 12 + 5 + 12 = 29, so the write limits 0, 12 and 30 stand for the
    // start, the end of the header and one byte into SECTORS.
    const struct {
        FileStep step;
        uint64_t afterBytes;
        const char* cause;
    } cases[] = {
        {FileStep::Create, 0, "the new file cannot be created: Input/output error"},
        {FileStep::Write, 0, "writing the new file failed: Input/output error"},
        {FileStep::Write, 12, "writing the new file failed: Input/output error"},
        {FileStep::Write, 30, "writing the new file failed: Input/output error"},
        {FileStep::Sync, 0, "syncing the new file failed: Input/output error"},
        {FileStep::Close, 0, "closing the new file failed: Input/output error"},
        {FileStep::Rename, 0, "the new file cannot be put in place: Input/output error"},
        {FileStep::Read, 0, "lump THINGS cannot be read: Input/output error"},
        {FileStep::ShortRead, 0, "lump THINGS cannot be read: the file ends 5 bytes early"},
        {FileStep::Link, 0, "the new file cannot be given a name: Input/output error"},
    };
    const Bytes wad = SmallWad();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << " after " << c.afterBytes);
        TempDir dir;
        // Only an unnamed temporary file is linked to a name.
        if (c.step == FileStep::Link && !UnnamedFilesWork(dir.Path())) continue;
        WriteFile(dir.File("T.WAD"), wad);
        WadArchive a(dir.File("T.WAD").c_str());
        const WadDirEntry* nodes = a.FindEntry("NODES");
        // Without pending bytes a save under the own name would do nothing and not reach the
        // failing step.
        ASSERT_TRUE(a.ReplaceLump(nodes, 12, ToLump(Bytes(12, 7))));
        {
            // The guard is limited to this block because the save further down has to succeed.
            FaultGuard guard;
            InjectFileFailure(c.step, c.afterBytes);
            errno = ENOTTY; // a stale cause the save must not take up
            EXPECT_NE(a.Save(), 0);
            EXPECT_EQ(a.SaveFault(), c.cause);
            // A failing step is reported by SaveFault alone; no refusal goes with it.
            EXPECT_EQ(a.SaveRefusal(), Refusal::None);
            // The second save fails for the same cause, so the pending bytes survived the first,
            // and a copy under another name is subject to the same steps.
            EXPECT_NE(a.Save(dir.File("OTHER.WAD").c_str()), 0);
            EXPECT_EQ(a.SaveFault(), c.cause);
        }
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
        // Neither a temporary file nor OTHER.WAD may be left behind.
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});

        // Still usable: the stored lumps read as before, and the recorded
        // bytes go out with the next save.
        uint32_t size = 0;
        LumpBuffer sectors = a.ReadNamedLump("SECTORS", &size);
        EXPECT_EQ(Bytes(sectors.get(), sectors.get() + size), (Bytes{6, 7, 8}));
        ASSERT_EQ(a.Save(), 0);
        Bytes saved = ReadFile(dir.File("T.WAD"));
        // NODES went from 40 to 12 bytes, which makes the file 28 bytes shorter: 96 in place of
        // 124.
        EXPECT_EQ(saved.size(), wad.size() - 28);
        EXPECT_EQ(LumpOf(saved, DirectoryOf(saved)[2]), Bytes(12, 7));
    }
}

TEST(WadSave, UnreadableStoredLumpFailsTheSave) {
    Bytes wad = SmallWad();
    // The lump starts two bytes before the end and claims three. ReadLump would fill the missing
    // byte with zero, but a save must not write invented bytes, so it fails.
    SetEntry(wad, 3, static_cast<int32_t>(wad.size()) - 2, 3); // SECTORS reaches past the end
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    WadArchive a(dir.File("T.WAD").c_str());
    // Another lump is changed to give the save something to do; the damaged one then has to be
    // copied from the file.
    ASSERT_TRUE(a.ReplaceLump(a.FindEntry("THINGS"), 1, ToLump({1})));
    EXPECT_NE(a.Save(), 0);
    EXPECT_NE(a.Save(dir.File("OTHER.WAD").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});

    // New bytes for the damaged lump are recorded whatever it held, and
    // then nothing unreadable is left to copy.
    ASSERT_TRUE(a.ReplaceLump(a.FindEntry("SECTORS"), 3, ToLump({6, 7, 8})));
    EXPECT_EQ(a.Save(), 0);
    ExpectCompactLayout(ReadFile(dir.File("T.WAD")));
}

// Root is not stopped by folder permissions, so as root the save runs in a
// child that is an ordinary user owning the file.
TEST(WadSave, ReadOnlyFolderFailsTheSave) {
    TempDir dir;
    const Bytes wad = SmallWad();
    WriteFile(dir.File("T.WAD"), wad);
    const bool root = ::geteuid() == 0;
    if (root) {
        // The ordinary user must be able to enter the folder, which the test made as root, and to
        // own the file. Both are arranged while the test still has the rights to do so.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(dir.File("T.WAD").c_str(), 65534, 65534), 0);
    }
    // Taking away write permission comes last, once the file is in place.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group changes first: after setuid the process may no longer change its group.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(90);
        if (::access(dir.Path().c_str(), X_OK) != 0) _exit(80); // TMPDIR out of the user's reach
        WadArchive a(dir.File("T.WAD").c_str());
        if (!a.ReplaceLump(a.FindEntry("THINGS"), 1, ToLump({1}))) _exit(91);
        // Both the failure and its cause are checked, so a save that fails for another reason ends
        // with 92.
        bool refused = a.Save() != 0 && a.SaveFault() == "the new file cannot be created: Permission denied";
        // _exit leaves without running destructors or exit handlers. A normal return would let the
        // child clean up the temporary folder and go on with the test run.
        _exit(refused ? 0 : 92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Write permission comes back before the skip and the checks, so the folder can be emptied
    // whichever way the test ends.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    if (ExitStatus(status) == 80) GTEST_SKIP() << "the temporary folder is out of an ordinary user's reach";
    EXPECT_EQ(ExitStatus(status), 0) << "92: the save did not fail with the folder's cause";
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

TEST(WadSave, MissingFolderFailsSaveUnderAnotherName) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), SmallWad());
    WadArchive a(dir.File("T.WAD").c_str());
    EXPECT_NE(a.Save(dir.File("NOWHERE/OUT.WAD").c_str()), 0);
    // The archive takes a new name only after a successful save; here it still stands for the file
    // it read.
    EXPECT_EQ(a.Name(), dir.File("T.WAD"));
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

TEST(WadSave, KeepsPermissionBitsAndLinks) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), SmallWad());
    ASSERT_EQ(::chmod(dir.File("T.WAD").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("T.WAD", dir.File("LINK.WAD").c_str()), 0);
    // Opening through the link makes the save find the link's target. Putting the new file in
    // place under the name as given would replace the link with a plain file.
    WadArchive a(dir.File("LINK.WAD").c_str());
    ASSERT_TRUE(a.ReplaceLump(a.FindEntry("THINGS"), 1, ToLump({1})));
    ASSERT_EQ(a.Save(), 0);

    struct stat link {
    }, file{};
    // lstat looks at the link itself, while stat below follows a link to the file.
    ASSERT_EQ(::lstat(dir.File("LINK.WAD").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(::stat(dir.File("T.WAD").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    // THINGS went from five bytes to one, so the file is four bytes shorter.
    EXPECT_EQ(ReadFile(dir.File("T.WAD")).size(), SmallWad().size() - 4);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"LINK.WAD", "T.WAD"}));
}

TEST(WadSave, NameTypedInOtherCaseRewritesTheFileOnDisk) {
    TempDir dir;
    WriteFile(dir.File("doom2.wad"), SmallWad());
    WadArchive a(dir.File("DOOM2.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(a.ReplaceLump(a.FindEntry("THINGS"), 1, ToLump({1})));
    ASSERT_EQ(a.Save(), 0);
    // The new file takes the spelling found on disk. A second file DOOM2.WAD would leave the old
    // contents beside the new.
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"doom2.wad"});
    Bytes saved = ReadFile(dir.File("doom2.wad"));
    EXPECT_EQ(LumpOf(saved, DirectoryOf(saved)[1]), Bytes{1});
}

TEST(WadSave, RealFileKeepsEveryOtherLump) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    // The test works on a copy, so the shared file is not changed.
    const Bytes original = ReadFile(shared);
    TempDir dir;
    WriteFile(dir.File("FREEDOOM2.WAD"), original);
    WadArchive a(dir.File("FREEDOOM2.WAD").c_str());
    ASSERT_TRUE(a.IsValid());
    const WadDirEntry* nodes = a.FindEntry("NODES", a.FindEntry("MAP01"));
    ASSERT_NE(nodes, nullptr);
    // The position is noted before the save, for use with directories read from the files
    // afterwards.
    const size_t changed = static_cast<size_t>(nodes - a.Directory());
    uint32_t size = 0;
    LumpBuffer bytes = a.ReadLump(nodes, &size);
    ASSERT_GT(size, 0u);
    // Flipping one byte keeps the size but guarantees a difference, so the offer is recorded. The
    // check above makes sure there is a first byte.
    bytes[0] ^= 0xFF;
    // Copied before the buffer is moved into ReplaceLump, after which it can no longer be read
    // here.
    const Bytes replaced(bytes.get(), bytes.get() + size);
    ASSERT_TRUE(a.ReplaceLump(nodes, size, std::move(bytes)));
    ASSERT_EQ(a.Save(), 0);

    const Bytes saved = ReadFile(dir.File("FREEDOOM2.WAD"));
    ExpectCompactLayout(saved);
    std::vector<WadDirEntry> was = DirectoryOf(original), now = DirectoryOf(saved);
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < now.size(); ++i) {
        ASSERT_EQ(0, std::memcmp(now[i].name, was[i].name, 8)) << i;
        // The changed lump must hold the new bytes and the others their old ones, wherever the
        // save placed them.
        ASSERT_EQ(LumpOf(saved, now[i]), i == changed ? replaced : LumpOf(original, was[i])) << i;
    }
}
