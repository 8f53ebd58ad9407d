// The save against other programs and the file system: changes made by others
// during the run, links, attributes, read-only files, the unnamed temporary
// file and large stored lumps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <functional>

#include "platform/files.h"
#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

// The marker takes directory index 0 and THINGS index 1, which ThingsOf counts on. THINGS starts
// at five bytes and Dirty replaces it with two, so a save also has to cope with a lump that
// changes size.
Bytes SmallWad() {
    return WadBuilder()
        .Marker("MAP01")
        .Lump("THINGS", {1, 2, 3, 4, 5})
        .Lump("NODES", Bytes(40, 0x5A))
        .Lump("SECTORS", {6, 7, 8})
        .Build();
}

// Shares no lump name with SmallWad, so a file that holds it can't be mistaken for the input or
// for a saved result.
const Bytes kOther = WadBuilder().Marker("E1M1").Lump("OTHER", {9, 9, 9}).Build();

// What a test does at a point of the save, as another program would then.
struct AtPoint : WadFileHooks {
    void ReachedSavePoint(SavePoint p) override {
        // Saves made without a PointGuard still reach the save points with no action set, and
        // calling an empty std::function would throw.
        if (action) action(p);
    }
    std::function<void(SavePoint)> action;
};

// Opens T.WAD in `dir` (or `as`) and records new bytes for THINGS.
struct Dirty {
    // The new bytes stay pending until the test calls Save(). EXPECT is used because a constructor
    // can't contain googletest's ASSERT macros, which return from the function. Members are
    // destroyed in reverse order, so the hooks outlive the archive that points to them.
    explicit Dirty(const std::string& path, uint8_t value = 7) : archive(path.c_str(), nullptr, false, &hooks) {
        EXPECT_TRUE(archive.IsValid());
        EXPECT_TRUE(archive.ReplaceLump(archive.FindEntry("THINGS"), 2, ToLump({value, value})));
    }
    AtPoint hooks; // before the archive, which calls it
    WadArchive archive;
};

// The action for the saves of `run` in the scope.
struct PointGuard {
    // Keeps a reference into `run`, so the guard must be the shorter-lived of the two; the tests
    // give it an inner block around Save().
    PointGuard(Dirty& run, std::function<void(SavePoint)> action) : hooks(run.hooks) {
        hooks.action = std::move(action);
    }
    // The actions capture test locals by reference, so they must not stay set past the scope.
    // Injected failures are process-wide state as far as the tests go, and clearing them here
    // keeps them out of the next case, even when an ASSERT leaves the scope early.
    ~PointGuard() {
        hooks.action = nullptr;
        ClearFileFailures();
    }
    AtPoint& hooks;
};

// Index 1 is the first lump after the map marker, so this works for a saved file only while the
// save keeps the directory order.
Bytes ThingsOf(const Bytes& wad) { return LumpOf(wad, DirectoryOf(wad)[1]); }

// An old modification time, so that any later write shows even on a coarse
// clock.
void BackDate(const std::string& path) {
    // The first entry is the access time, the second the modification time. ASSERT in a helper
    // ends only the helper, not the test that called it.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

// Each change is tried at both save points. In each case Save() must fail with Refusal::Changed
// and the folder must hold just what the other program left, with no temporary file beside it.
TEST(SaveSafety, ChangesByAnotherProgramAreNeverOverwritten) {
    using Action = void (*)(const TempDir&);
    const struct {
        const char* what;
        Action action;
    } changes[] = {
        {"rewritten in place", [](const TempDir& d) { WriteFile(d.File("T.WAD"), kOther); }},
        {"replaced by rename",
         [](const TempDir& d) {
             // The rename uses up "staged", so the folder still lists T.WAD alone at the end.
             WriteFile(d.File("staged"), kOther);
             ASSERT_EQ(::rename(d.File("staged").c_str(), d.File("T.WAD").c_str()), 0);
         }},
        {"same bytes written again", [](const TempDir& d) { WriteFile(d.File("T.WAD"), ReadFile(d.File("T.WAD"))); }},
        {"attributes changed", [](const TempDir& d) { ASSERT_EQ(::chmod(d.File("T.WAD").c_str(), 0600), 0); }},
        {"removed", [](const TempDir& d) { ASSERT_EQ(::unlink(d.File("T.WAD").c_str()), 0); }},
    };
    for (SavePoint point : {SavePoint::BeforeCopy, SavePoint::BeforeRename}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(testing::Message()
                         << change.what
                         << (point == SavePoint::BeforeCopy ? " before the copy" : " before the rename"));
            TempDir dir;
            WriteFile(dir.File("T.WAD"), SmallWad());
            // Must come before the archive opens the file; back-dating it afterwards would itself
            // count as a change by someone else.
            BackDate(dir.File("T.WAD"));
            Dirty run(dir.File("T.WAD"));
            // Stays empty only when the change removed the file, since the other changes leave a
            // file with contents; the checks below branch on that.
            Bytes left;
            {
                PointGuard guard(run, [&](SavePoint p) {
                    // One save passes several points. Without this test, a change meant for the
                    // rename would already happen at an earlier point.
                    if (p != point) return;
                    change.action(dir);
                    if (FileExists(dir.File("T.WAD"))) left = ReadFile(dir.File("T.WAD"));
                });
                EXPECT_NE(run.archive.Save(), 0);
            }
            EXPECT_EQ(run.archive.SaveRefusal(), Refusal::Changed);
            // After a removal the save must not bring the file back, so even T.WAD may not be
            // listed.
            if (left.empty()) {
                EXPECT_TRUE(ListDir(dir.Path()).empty());
            } else {
                EXPECT_EQ(ReadFile(dir.File("T.WAD")), left);
                EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
            }
        }
    }
}

// The link leads to A.WAD at opening and to B.WAD by the time of the copy. The result must land in
// A.WAD, and the link itself must survive as a name in the folder.
TEST(SaveSafety, ALinkIsFollowedOnceWhenTheFileIsOpened) {
    TempDir dir;
    WriteFile(dir.File("A.WAD"), SmallWad());
    WriteFile(dir.File("B.WAD"), kOther);
    ASSERT_EQ(::symlink("A.WAD", dir.File("LINK.WAD").c_str()), 0);
    Dirty run(dir.File("LINK.WAD"));
    {
        PointGuard guard(run, [&](SavePoint p) {
            if (p != SavePoint::BeforeCopy) return;
            ASSERT_EQ(::unlink(dir.File("LINK.WAD").c_str()), 0);
            ASSERT_EQ(::symlink("B.WAD", dir.File("LINK.WAD").c_str()), 0);
        });
        ASSERT_EQ(run.archive.Save(), 0) << run.archive.SaveFault();
    }
    EXPECT_EQ(ThingsOf(ReadFile(dir.File("A.WAD"))), (Bytes{7, 7}));
    EXPECT_EQ(ReadFile(dir.File("B.WAD")), kOther);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"A.WAD", "B.WAD", "LINK.WAD"}));
}

// As root too: the write bits decide for root, the system's answer for
// others. A user who may not write the file is refused even where the
// folder would let the rename through.
TEST(SaveSafety, AFileThatMayNotBeWrittenIsNotReplaced) {
    const struct {
        const char* what;
        mode_t mode;
        bool asOtherUser;
    } cases[] = {
        {"no write bits", 0444, false},
        {"another user's file", 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOtherUser && ::geteuid() != 0) {
            std::printf("  (skipped: %s needs root to set up)\n", c.what);
            continue;
        }
        TempDir dir;
        // Anyone may create and rename files in the folder, so a refusal can come only from the
        // file's own permissions. It has to happen before the fork, while the process still owns
        // the folder.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        WriteFile(dir.File("T.WAD"), SmallWad());
        ASSERT_EQ(::chmod(dir.File("T.WAD").c_str(), c.mode), 0);
        // Giving up root can't be undone, so it happens in a child that reports by exit status: 0
        // for the expected refusal, 80 for an unreachable folder, 90 when the user switch failed,
        // 91 for any other outcome.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first: once setuid has dropped root, the process may no longer change
            // its group.
            if (c.asOtherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(90);
            if (::access(dir.Path().c_str(), X_OK) != 0) _exit(80); // TMPDIR out of the user's reach
            Dirty run(dir.File("T.WAD"));
            int saved = run.archive.Save();
            bool ok = saved != 0 && run.archive.SaveRefusal() == Refusal::ReadOnly;
            // _exit skips destructors, so the child doesn't tear down `dir` while the parent still
            // needs it.
            _exit(ok ? 0 : 91);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (ExitStatus(status) == 80) {
            std::printf("  (skipped: the temporary folder is out of an ordinary user's reach)\n");
            continue;
        }
        EXPECT_EQ(ExitStatus(status), 0) << "91: not refused as read-only";
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), SmallWad());
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    }
}

TEST(SaveSafety, TheFileKeepsOwnerModeAndExtendedAttributes) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), SmallWad());
    const std::string path = dir.File("T.WAD");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (::setxattr(path.c_str(), "user.origin", "mapper", 6, 0) != 0) GTEST_SKIP() << "no user xattrs here";
    // An access ACL, as its system attribute holds it: the owner rw, user
    // 4321 r, the group r, the mask r, others nothing.
    struct AclEntry {
        uint16_t tag, perm;
        uint32_t id;
    };
    // A 4-byte version and five 8-byte entries make 44 bytes with no padding, so the struct can be
    // passed to setxattr and compared with memcmp as it is. Owner rw, mask r and others nothing
    // agree with the mode 0640 set above.
    struct {
        uint32_t version = 2;
        AclEntry e[5] = {{0x01, 6, ~0u}, {0x02, 4, 4321}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    } acl;
    // A file system without ACLs only drops the ACL comparison below; the rest of the test still
    // runs.
    bool haveAcl = ::setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    }
    struct stat before {};
    // Taken after the mode, ACL and owner are set, so it records the state the save has to carry
    // over.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // The order matters: the failing save loses user.origin, which the successful one needs to
    // find, so it comes second. It works on the file the first save wrote.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the attribute copy fails" : "the attributes copied");
        // A different value for each round shows that the second save really wrote, rather than
        // leaving the 7s of the first.
        Dirty run(path, failing ? 8 : 7);
        if (failing) InjectFileFailure(FileStep::Attribute);
        int saved = run.archive.Save();
        // Cleared before the first ASSERT, which could otherwise leave the test with the failure
        // still armed.
        ClearFileFailures();
        ASSERT_EQ(saved, 0) << run.archive.SaveFault();
        EXPECT_EQ(ThingsOf(ReadFile(path)), (failing ? Bytes{8, 8} : Bytes{7, 7}));
        char value[16] = {};
        ssize_t n = ::getxattr(path.c_str(), "user.origin", value, sizeof value);
        if (failing) {
            // A warning for each attribute, and the file saved all the same.
            EXPECT_LT(n, 0);
            ASSERT_FALSE(run.archive.SaveNotes().empty());
            EXPECT_NE(run.archive.SaveNotes()[0].find("extended attribute"), std::string::npos);
            // Printed on a successful run, so not the system's "Input/output error".
            for (std::string note : run.archive.SaveNotes()) {
                // Lower-casing a copy of the note catches "Error" as well as "error". The cast to
                // unsigned char is needed because tolower is undefined for negative values.
                for (char& c : note) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(note.find("error"), std::string::npos) << note;
            }
            continue;
        }
        // getxattr gives -1 on failure, which would turn into a huge length if cast directly.
        EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), "mapper");
        EXPECT_TRUE(run.archive.SaveNotes().empty()) << run.archive.SaveNotes()[0];
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The new file exists while the old one still does, so a different inode number proves a
        // replacement, and that owner, mode and attributes had to be put on a fresh file.
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (root) {
            EXPECT_EQ(after.st_uid, 1234u);
            EXPECT_EQ(after.st_gid, 5678u);
        }
        if (haveAcl) {
            decltype(acl) copied{};
            ASSERT_EQ(::getxattr(path.c_str(), "system.posix_acl_access", &copied, sizeof copied),
                      static_cast<ssize_t>(sizeof copied));
            EXPECT_EQ(std::memcmp(&copied, &acl, sizeof acl), 0);
        }
    }
}

TEST(SaveSafety, OtherHardLinksAreNamedInAWarning) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), SmallWad());
    ASSERT_EQ(::link(dir.File("T.WAD").c_str(), dir.File("SAME.WAD").c_str()), 0);
    Dirty run(dir.File("T.WAD"));
    ASSERT_EQ(run.archive.Save(), 0);
    ASSERT_EQ(run.archive.SaveNotes().size(), 1u);
    // The count includes the written name itself: T.WAD and SAME.WAD make 2.
    EXPECT_NE(run.archive.SaveNotes()[0].find("2 hard links"), std::string::npos) << run.archive.SaveNotes()[0];
    EXPECT_EQ(ThingsOf(ReadFile(dir.File("T.WAD"))), (Bytes{7, 7}));
    // The rename moves only T.WAD to the new file; SAME.WAD still leads to the old one.
    EXPECT_EQ(ReadFile(dir.File("SAME.WAD")), SmallWad());
}

// Unnamed where the file system allows, so nothing is in the folder until
// the rename; named otherwise, with a name short enough for any target.
TEST(SaveSafety, TheTemporaryFileIsUnnamedOrShortNamed) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        TempDir dir;
        if (unnamed && !UnnamedFilesWork(dir.Path())) {
            std::printf("  (skipped: no unnamed temporary files on this file system)\n");
            continue;
        }
        // 251 + 4 = 255 bytes, the longest name common Linux file systems allow, so a temporary
        // name made by adding to the target's would not fit.
        const std::string longName = std::string(251, 'L') + ".WAD";
        for (const std::string& name : {std::string("T.WAD"), longName}) {
            WriteFile(dir.File(name), SmallWad());
            Dirty run(dir.File(name));
            std::vector<std::string> during;
            {
                PointGuard guard(run, [&](SavePoint p) {
                    if (p == SavePoint::BeforeRename) during = ListDir(dir.Path());
                });
                // Makes the unnamed attempt fail so that the save falls back to a named file; the
                // guard clears it at the end of the block.
                if (!unnamed) InjectFileFailure(FileStep::Unnamed);
                ASSERT_EQ(run.archive.Save(), 0) << run.archive.SaveFault();
            }
            if (unnamed) {
                EXPECT_EQ(during, std::vector<std::string>{name});
            } else {
                // The temporary file and the target. The temporary one is at index 0 because '.'
                // sorts before both 'L' and 'T'.
                ASSERT_EQ(during.size(), 2u);
                EXPECT_EQ(during[0].rfind(".quorbit-", 0), 0u) << during[0];
                // Nine characters of ".quorbit-" and six more, whatever the length of the target's
                // name.
                EXPECT_EQ(during[0].size(), 15u);
            }
            EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{name});
            EXPECT_EQ(ThingsOf(ReadFile(dir.File(name))), (Bytes{7, 7}));
            // The next name starts with an empty folder, as its listings expect.
            ASSERT_EQ(::unlink(dir.File(name).c_str()), 0);
        }
    }
}

// An unnamed file disappears with its last open descriptor, so the kernel cleans up even after
// SIGKILL, which no handler can catch.
TEST(SaveSafety, AKillBeforeTheRenameLeavesNothingBehind) {
    TempDir dir;
    if (!UnnamedFilesWork(dir.Path())) GTEST_SKIP() << "no unnamed temporary files on this file system";
    WriteFile(dir.File("T.WAD"), SmallWad());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Dirty run(dir.File("T.WAD"));
        // Set directly, without a PointGuard, because the child never gets to run any cleanup.
        run.hooks.action = [](SavePoint p) {
            if (p == SavePoint::BeforeRename) ::raise(SIGKILL);
        };
        run.archive.Save();
        // Reached only if the save never got to the rename point; the parent then sees 3 instead
        // of 128 + 9 = 137.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ExitStatus(status), 128 + SIGKILL);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), SmallWad());
}

// Stored lumps go through a bounded buffer: one larger than it, and runs of
// neighbours around it, arrive byte for byte.
TEST(SaveSafety, LumpsLargerThanTheCopyBufferArriveWhole) {
    // 5 MiB / 2 + 3 = 2,621,443 bytes; the extra 3 keep the length off any round block size.
    Bytes big((5u << 20) / 2 + 3);
    // i * 131 alone repeats every 256 bytes and would hide a block copied to the wrong place.
    // Adding i >> 16 raises each 64 KiB stretch by one: byte 0 is 0, byte 65536 is 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + (i >> 16));
    const Bytes wad =
        WadBuilder().Marker("MAP01").Lump("THINGS", {1, 2, 3}).Lump("BIG", big).Lump("AFTER", Bytes(1000, 4)).Build();
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    // Only THINGS is replaced, so BIG and AFTER have to come from the stored file through the
    // copy.
    Dirty run(dir.File("T.WAD"));
    ASSERT_EQ(run.archive.Save(), 0);
    Bytes saved = ReadFile(dir.File("T.WAD"));
    std::vector<WadDirEntry> entries = DirectoryOf(saved);
    EXPECT_EQ(LumpOf(saved, entries[2]), big);
    EXPECT_EQ(LumpOf(saved, entries[3]), Bytes(1000, 4));
}
