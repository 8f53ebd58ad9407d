// File access for the archive: names resolved the way a case-blind file
// system would, exact reads, and the safe rewriting of a file through a
// temporary file beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// A file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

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
    // True when `path` names the very file that is open (links included).
    bool IsFile(const std::string& path) const;

private:
    int fd = -1;
};

// The new contents of a file, written to a temporary file in the target's
// folder and put in place by one rename, so the target is at every moment
// either the old file or the whole new one. A symbolic link as target is
// kept: the file it names is the one replaced. Until Commit succeeds, the
// temporary file is removed again on destruction and on SIGINT, SIGTERM and
// SIGHUP. One replacement at a time.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the temporary file, with the old file's permission bits (or the
    // usual ones for a new file). False when it cannot be made.
    bool Create();
    bool Write(const void* bytes, size_t n);
    // Flushes, syncs and closes the temporary file and renames it over the
    // target. False when any of these fails; the target is then untouched.
    bool Commit();
    // The file replaced: the target with its links followed.
    const std::string& FinalPath() const { return finalPath; }

private:
    bool Flush();
    void Discard();
    void StartWriteback(size_t n);

    std::string finalPath;
    std::string tempPath;
    int fd = -1;
    bool failed = false;
    std::string buffer;
    uint64_t written = 0; // bytes in the file so far
    uint64_t queued = 0;  // of these, how many the disk has been asked to take
};

// Test hook: makes one step of file replacement fail as the system would.
// For writes, the first `afterBytes` bytes still reach the file.
enum class FileStep { Create, Write, Sync, Close, Rename };
void InjectFileFailure(FileStep step, uint64_t afterBytes = 0);
void ClearFileFailures();
