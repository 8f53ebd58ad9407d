// File access for the archive: names resolved the way a case-blind file
// system would, exact reads, file identity and locks, and the safe rewriting
// of a file through a temporary file beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/worker_thread.h"

namespace quorbit {

// The path a case-blind file system would open for `path`: the path itself
// when it exists; otherwise each component in turn is the directory entry of
// that name ignoring ASCII case (the first in byte order when several
// match). From the first component that has no match on, the rest is kept as
// given, so a missing file resolves to its resolved folder and its own name.
// `typed`, when given, is the same name as the user wrote it (it differs from
// `path` in letter case only); where a folder holds several names that match
// ignoring case, the one spelled as typed wins, so the file the user named is
// the one opened and rewritten.
std::string ResolveFileName(const std::string& path, const std::string& typed = {});

// The file that `path` finally names once symbolic links are followed; the
// path itself when it is no link, empty when the links go round in a loop.
std::string FollowLinks(const std::string& path);

// Names equal when ASCII letters are compared without regard to case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Whether the two names, links followed, are one entry of one folder; two
// hard links of a file are the same file under two entries.
bool SameEntry(const std::string& a, const std::string& b);

// What tells one state of a file from another: the file itself (device and
// inode), its size, modification and change times, mode and owner. A rename
// over the name, a truncation, a write or a change of attributes gives
// another identity; only a write of the same size within one tick of the
// file system's clock goes unseen.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    uint32_t mode = 0, owner = 0, group = 0;
    int64_t modifiedSec = 0, modifiedNsec = 0;
    int64_t changedSec = 0, changedNsec = 0;
    bool operator==(const FileIdentity&) const = default;
    bool SameFile(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// The identity of whatever `path` names now (links followed); false when
// nothing does.
bool IdentityOfPath(const std::string& path, FileIdentity& identity);

// A file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept : fd(other.fd) { other.fd = -1; }
    InputFile& operator=(InputFile&& other) noexcept;

    // Opens an existing regular file; false when that fails.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    // Size in bytes at the time of the call; -1 when unknown.
    int64_t Size() const;
    bool Seek(int64_t position);
    // Reads up to n bytes at the current position; fewer means end of file
    // or an error.
    size_t Read(void* buffer, size_t n);
    // Reads exactly n bytes at `position`, leaving the current position
    // alone. On failure `why` says what went wrong, taken at the failing call.
    bool ReadAt(int64_t position, void* buffer, size_t n, std::string& why) const;
    // The cached pages of `n` bytes from `position` on go now: the file is
    // about to be replaced, and its last close would otherwise drop every
    // page of it at once. Only a later read of them costs more.
    void ForgetCached(int64_t position, uint64_t n) const;
    // True when `path` names the very file that is open (links included).
    bool IsFile(const std::string& path) const;
    // The open file's identity now; an empty identity when unknown.
    FileIdentity Identity() const;
    // Takes the advisory lock on the file, held until it is closed. When
    // another process holds it, `beforeWaiting` runs and the call waits.
    // False when the file system has no locks; the caller goes on without.
    bool Lock(const std::function<void()>& beforeWaiting);
    // The lock when it is free at once; false otherwise.
    bool TryLock();

private:
    int fd = -1;
};

// A file replaced by a rename, closed on a thread of its own: the last close
// of a file no name holds frees its blocks, and where the file system tells
// the disk of freed blocks at once it waits for the disk. Without a thread
// it is closed at once.
class RetiredFile {
public:
    RetiredFile() = default;
    ~RetiredFile() { Wait(); }
    RetiredFile(const RetiredFile&) = delete;
    RetiredFile& operator=(const RetiredFile&) = delete;

    // Takes the file and starts closing it; one retired before is closed first.
    void Close(InputFile&& retired);
    // Until the file is closed.
    void Wait();

private:
    InputFile file;
    WorkerThread thread;
};

// Why a replacement was refused rather than failed.
enum class Refusal { None, ReadOnly, Changed };

// The new contents of a file, written to a temporary file in the target's
// folder and put in place by one rename, so the target is at every moment
// either the old file or the whole new one. The temporary file is made
// without a name where the file system allows, and named only just before
// the rename; elsewhere it has a short hidden name from the start. The target
// is taken as given (the caller resolves links). Until the rename, the
// temporary file is removed again on destruction and on the handled signals.
// One replacement at a time.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the temporary file, with the old file's permission bits, owner
    // and group where they may be set, and its extended attributes (ACLs
    // among them); the usual bits for a new file. False when it cannot be
    // made, or when the old file may not be written (Refused() says so).
    bool Create();
    // What Create would find wrong with the target and its folder, found
    // without making anything: the same faults and refusal.
    bool Check();
    bool Write(const void* bytes, size_t n);
    // Leaves a place of n bytes for WriteAt to fill; Write goes on after it.
    bool Skip(uint64_t n);
    // Writes bytes into a place Skip left; every such place must be filled
    // before Finish. 0, or the error: the file's state is not touched, so
    // another thread may call it while this one goes on with the others
    // (not with Finish, PutInPlace or Discard); the caller says the fault.
    int WriteAt(uint64_t offset, const void* bytes, size_t n) const;
    // Asks the disk to start on bytes written by WriteAt, so that the sync
    // at the end waits for less; like WriteAt, it touches none of the
    // file's state.
    void StartWritebackOf(uint64_t offset, uint64_t n) const;
    // Writes bytes again over ones already written (a header whose fields
    // are known only at the end); the file does not grow.
    bool Rewrite(uint64_t offset, const void* bytes, size_t n);
    // Writes out what is buffered and syncs the temporary file.
    bool Finish();
    // Names the temporary file, closes it and renames it over the target,
    // then syncs the folder. Refused when the target changed since Create.
    bool PutInPlace();
    // Finish and PutInPlace.
    bool Commit() { return Finish() && PutInPlace(); }
    // Removes the temporary file now; the target stays as it was.
    void Discard();

    const std::string& FinalPath() const { return finalPath; }
    // Why the last step failed, in words for the user, with the cause taken
    // at the failing call.
    const std::string& Fault() const { return fault; }
    Refusal Refused() const { return refused; }
    // Things the user should know about a replacement that went through:
    // attributes that could not be kept, other hard links left behind.
    const std::vector<std::string>& Notes() const { return notes; }
    // The identity of the new file as it went in place.
    const FileIdentity& NewIdentity() const { return newIdentity; }

private:
    bool Fail(const char* what, int error); // `error` read at the failing call
    bool Flush();
    bool CreateUnnamed(const std::string& dir);
    bool CreateNamed(const std::string& dir);
    bool GiveName();
    void HoldTempLock();
    void ReleaseTempLock();
    void KeepAttributes(unsigned oldUid, unsigned oldGid, unsigned mode);
    void StartWriteback(size_t n);

    std::string finalPath;
    std::string tempPath; // empty while the file has no name
    int fd = -1;
    int lockFd = -1; // holds the temporary file's lock while fd is closed
    bool failed = false;
    bool replacing = false;
    FileIdentity oldIdentity;
    FileIdentity newIdentity;
    uint64_t oldLinks = 1;
    std::string fault;
    Refusal refused = Refusal::None;
    std::vector<std::string> notes;
    std::string buffer;
    uint64_t written = 0; // bytes in the file so far
    uint64_t queued = 0;  // of these, how many the disk has been asked to take
};

// Whether `name` has the form of a temporary file's name: ".quorbit-" and
// six letters or digits.
bool IsTemporaryName(const char* name);
// Removes, from the folder of `beside`, the temporary files of that form
// that no run holds (a run killed between naming its file and the rename
// leaves one); gives how many went. For a run that holds the lock of a file
// in that folder.
int RemoveAbandonedTemporaries(const std::string& beside);

// Test hooks: make one step of file access fail as the system would. For
// writes, the first `afterBytes` bytes still reach the file. Unnamed makes
// the file system seem to lack unnamed temporary files; Attribute makes the
// copy of each extended attribute fail; ShortRead makes a read of
// InputFile::ReadAt end early, as at the end of the file.
enum class FileStep { Create, Write, Sync, Close, Rename, Unnamed, Link, Attribute, Read, ShortRead };
void InjectFileFailure(FileStep step, uint64_t afterBytes = 0);
void ClearFileFailures();

} // namespace quorbit
