// The file layer: case-blind name resolution, links, and replacement files
// that never leave debris.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/files.h"
#include "tests/fixtures/files.h"

using namespace quorbit;

using namespace fixture;

TEST(PlatformFiles, ResolvesEachComponentIgnoringCase) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("Sub"));
    WriteFile(dir.File("Sub/doom2.wad"), {1});
    // Two names that differ only in case, so the file system must tell cases apart. "DUP.wad"
    // sorts before "Dup.wad" because 'U' (0x55) is below 'u' (0x75).
    WriteFile(dir.File("Dup.wad"), {2});
    WriteFile(dir.File("DUP.wad"), {3});
    const struct {
        const char* typed;
        const char* resolved;
    } cases[] = {
        {"Sub/doom2.wad", "Sub/doom2.wad"},
        {"SUB/DOOM2.WAD", "Sub/doom2.wad"},
        {"sub/Doom2.Wad", "Sub/doom2.wad"},
        {"SUB//DOOM2.WAD", "Sub/doom2.wad"},
        {"SUB/./DOOM2.WAD", "Sub/./doom2.wad"},
        {"SUB/NEW.WAD", "Sub/NEW.WAD"},       // a new file keeps the name typed
        {"NOPE/DOOM2.WAD", "NOPE/DOOM2.WAD"}, // nothing to match below a missing folder
        {"Dup.wad", "Dup.wad"},               // the exact name first
        {"dup.WAD", "DUP.wad"},               // else the first in byte order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ResolveFileName(dir.File(c.typed)), dir.File(c.resolved));
    }

    // Relative names resolve against the current folder and stay relative.
    std::filesystem::path was = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the one call
    // that depends on it, before the result is checked.
    std::filesystem::current_path(dir.Path());
    std::string relative = ResolveFileName("SUB/DOOM2.WAD");
    std::filesystem::current_path(was);
    EXPECT_EQ(relative, "Sub/doom2.wad");
}

TEST(PlatformFiles, TheNameAsTypedWinsAmongNamesDifferingInCase) {
    // The driver passes the upper-cased name and the name as typed: where
    // several names match ignoring case, the typed spelling wins, folder by
    // folder; else as above.
    TempDir dir;
    for (const char* folder : {"Sub", "SUB"}) std::filesystem::create_directory(dir.File(folder));
    // SUB holds only DUP.wad and Sub only Dup.wad, so the file found shows which folder was
    // picked. Byte order alone would lead to SUB, so "Sub/Dup.wad" is reached only if the typed
    // spelling also decides the folder.
    for (const char* file : {"Dup.wad", "DUP.wad", "SUB/DUP.wad", "Sub/Dup.wad"}) WriteFile(dir.File(file), {1});
    const struct {
        const char* formed;
        const char* typed;
        const char* resolved;
    } typedCases[] = {
        {"DUP.WAD", "Dup.wad", "Dup.wad"},
        {"DUP.WAD", "DUP.wad", "DUP.wad"},
        {"DUP.WAD", "dup.wad", "DUP.wad"},
        {"SUB/DUP.WAD", "Sub/Dup.wad", "Sub/Dup.wad"},
        {"SUB/DUP.WAD", "SUB/dup.wad", "SUB/DUP.wad"},
    };
    for (const auto& c : typedCases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ResolveFileName(dir.File(c.formed), dir.File(c.typed)), dir.File(c.resolved));
    }
}

TEST(PlatformFiles, FollowsLinksToTheFinalFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    WriteFile(dir.File("real/T.WAD"), {1});
    // A relative target counts from the folder holding the link. FAR leads to real/NEAR, whose
    // "T.WAD" must then be read as real/T.WAD and not as a T.WAD beside FAR.
    ASSERT_EQ(::symlink("T.WAD", dir.File("real/NEAR").c_str()), 0);
    ASSERT_EQ(::symlink("real/NEAR", dir.File("FAR").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("FAR").c_str(), dir.File("ABS").c_str()), 0);
    // A link to itself never reaches a file, so following it has to give up. It yields an empty
    // string, while a missing name comes back unchanged.
    ASSERT_EQ(::symlink("LOOP", dir.File("LOOP").c_str()), 0);
    EXPECT_EQ(FollowLinks(dir.File("real/T.WAD")), dir.File("real/T.WAD"));
    EXPECT_EQ(FollowLinks(dir.File("FAR")), dir.File("real/T.WAD"));
    EXPECT_EQ(FollowLinks(dir.File("ABS")), dir.File("real/T.WAD"));
    EXPECT_EQ(FollowLinks(dir.File("MISSING")), dir.File("MISSING"));
    EXPECT_EQ(FollowLinks(dir.File("LOOP")), "");
}

TEST(PlatformFiles, ReplacementAppearsWholeOrNotAtAll) {
    TempDir dir;
    {
        // Goes out of scope without Commit, so its destructor must leave nothing behind, neither
        // the final name nor a temporary one.
        ReplacementFile abandoned(dir.File("NEW.WAD"));
        ASSERT_TRUE(abandoned.Create());
        ASSERT_TRUE(abandoned.Write("abc", 3));
    }
    EXPECT_TRUE(ListDir(dir.Path()).empty());

    // Still alive during the checks below, so the finished file and the tidy folder must be the
    // work of Commit, not of the destructor.
    ReplacementFile kept(dir.File("NEW.WAD"));
    ASSERT_TRUE(kept.Create());
    ASSERT_TRUE(kept.Write("abc", 3));
    ASSERT_TRUE(kept.Commit());
    EXPECT_EQ(ReadFile(dir.File("NEW.WAD")), (Bytes{'a', 'b', 'c'}));
    // The mask can only be read by setting it, so a second call puts it back. With a mask of 022
    // the new file must have mode 0644, as if created in the ordinary way.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("NEW.WAD").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"NEW.WAD"});
}

// A file replaced by a save is closed on a thread of its own: once that is
// over its lock is free for the next run, and one retired after it waits for
// the one before.
TEST(PlatformFiles, ARetiredFileGoesWithItsLock) {
    TempDir dir;
    RetiredFile retired;
    const char* names[] = {"A.WAD", "B.WAD"};
    InputFile next[2];
    for (int i = 0; i < 2; ++i) {
        WriteFile(dir.File(names[i]), {1, 2, 3});
        InputFile file;
        ASSERT_TRUE(file.Open(dir.File(names[i])));
        ASSERT_TRUE(file.TryLock());
        ASSERT_TRUE(next[i].Open(dir.File(names[i])));
        EXPECT_FALSE(next[i].TryLock());
        retired.Close(std::move(file));
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_TRUE(next[0].TryLock());
    retired.Wait();
    EXPECT_TRUE(next[1].TryLock());
}

// Unnamed, the file goes with the process; named, the handler removes it.
TEST(PlatformFiles, SignalDuringReplacementRemovesTheTemporaryFile) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed where the file system allows");
        TempDir dir;
        WriteFile(dir.File("T.WAD"), {1, 2, 3});
        // The signal must end a process, so a child takes it while the parent keeps the folder and
        // inspects it afterwards. The child leaves by _exit, which runs no destructors that could
        // tidy up in the handler's place.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set in the child only, so the parent and later tests are unaffected.
            if (named) InjectFileFailure(FileStep::Unnamed);
            ReplacementFile out(dir.File("T.WAD"));
            if (!out.Create() || !out.Write("new", 3)) _exit(2);
            // T.WAD and the temporary file make two names. Without this check, an unnamed file
            // would let the named round pass with the handler never tested.
            if (named && ListDir(dir.Path()).size() != 2) _exit(4);
            raise(SIGTERM);
            // Reached only if the signal did not end the process. The codes tell the failures
            // apart: 2 for creating or writing, 3 for surviving, 4 for no temporary name.
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), (Bytes{1, 2, 3}));
    }
}
