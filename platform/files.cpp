// POSIX file access: case-blind name resolution, reads, identity and locks,
// and replacement of a file through a temporary file and one rename.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>

#include "platform/cleanup.h"

namespace quorbit {

namespace {

// --- names -----------------------------------------------------------------

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// "" for a bare name (the current folder), "/" for a file in the root.
std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The entry of `dir` equal to `name` ignoring case; the first in byte order
// when several are, so the choice does not depend on the folder's order.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        std::string candidate = e->d_name;
        if (!SameNameIgnoringCase(candidate, name)) continue;
        if (!any || candidate < found) found = candidate;
        any = true;
    }
    ::closedir(d);
    return any;
}

// --- injected failures -----------------------------------------------------

// A save's copier thread writes and reads beside the main thread: the
// fields are atomic, `step` and `afterBytes` set before `active`.
struct Fault {
    std::atomic<bool> active{false};
    std::atomic<FileStep> step{FileStep::Write};
    std::atomic<uint64_t> afterBytes{0};
    std::atomic<uint64_t> written{0};
};
Fault fault;

bool Faulty(FileStep step) {
    if (!fault.active || fault.step != step) return false;
    errno = step == FileStep::Unnamed ? EOPNOTSUPP : EIO;
    return true;
}

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mode = st.st_mode;
    id.owner = st.st_uid;
    id.group = st.st_gid;
    id.modifiedSec = st.st_mtim.tv_sec;
    id.modifiedNsec = st.st_mtim.tv_nsec;
    id.changedSec = st.st_ctim.tv_sec;
    id.changedNsec = st.st_ctim.tv_nsec;
    return id;
}

std::string Cause(int error) { return std::strerror(error); }

// A note goes out on a successful run, where the word "error" reads as a
// failed build; the system's text for EIO is "Input/output error".
std::string NoteCause(int error) {
    std::string text = Cause(error);
    for (size_t at = 0; at + 5 <= text.size(); ++at) {
        std::string word = text.substr(at, 5);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "error") text.replace(at, 5, "fault");
    }
    return text;
}

// At the file's position, or at `at` when it is not negative.
bool WriteRaw(int fd, const char* p, size_t n, int64_t at = -1) {
    while (n > 0) {
        ssize_t done = at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
        if (at >= 0) at += done;
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n, int64_t at = -1) {
    if (fault.active && fault.step == FileStep::Write) {
        uint64_t after = fault.afterBytes, done = fault.written;
        uint64_t room = after > done ? after - done : 0;
        if (n > room) {
            if (WriteRaw(fd, p, static_cast<size_t>(room), at)) fault.written += room;
            errno = EIO;
            return false;
        }
        fault.written += n;
    }
    return WriteRaw(fd, p, n, at);
}

// --- the temporary file's removal on a signal ------------------------------

// The handler may only touch plain memory, so the path lives in a fixed buffer.
char cleanupPath[4096];
volatile sig_atomic_t cleanupArmed = 0;

void RemoveTempFile() {
    if (!cleanupArmed) return;
    ::unlink(cleanupPath);
    cleanupArmed = 0;
}

constexpr size_t kWriteBuffer = 1 << 16;

} // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string ResolveFileName(const std::string& path, const std::string& typed) {
    bool haveTyped = typed.size() == path.size() && SameNameIgnoringCase(typed, path);
    if (haveTyped && EntryExists(typed)) return typed;
    if (path.empty() || EntryExists(path)) return path;
    std::string out = path[0] == '/' ? "/" : "";
    bool lost = false; // once a component has no match, the rest cannot either
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        std::string typedPart = haveTyped ? typed.substr(pos, end - pos) : part;
        pos = end + 1;
        if (part.empty()) continue;
        std::string found;
        if (lost) {
            found = part;
        } else if (EntryExists(Join(out, typedPart))) {
            found = typedPart;
        } else if (EntryExists(Join(out, part))) {
            found = part;
        } else if (!FindIgnoringCase(out, part, found)) {
            found = part;
            lost = true;
        }
        out = Join(out, found);
    }
    return out;
}

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
        std::string link(target.data(), static_cast<size_t>(n));
        current = link[0] == '/' ? link : Join(DirName(current), link);
    }
    return "";
}

bool SameEntry(const std::string& a, const std::string& b) {
    std::string x = FollowLinks(a), y = FollowLinks(b);
    if (x.empty() || y.empty()) return false;
    std::string xDir = DirName(x), yDir = DirName(y);
    if (x.substr(xDir.empty() ? 0 : x.rfind('/') + 1) != y.substr(yDir.empty() ? 0 : y.rfind('/') + 1)) return false;
    struct stat xFolder {
    }, yFolder{};
    return ::stat(xDir.empty() ? "." : xDir.c_str(), &xFolder) == 0 &&
           ::stat(yDir.empty() ? "." : yDir.c_str(), &yFolder) == 0 && xFolder.st_dev == yFolder.st_dev &&
           xFolder.st_ino == yFolder.st_ino;
}

bool InputFile::Open(const std::string& path) {
    Close();
    // Non-blocking, so that opening a FIFO or a device cannot hang before
    // the type check turns it away; regular files read the same either way.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

void InputFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int64_t InputFile::Size() const {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool InputFile::Seek(int64_t position) {
    if (fd < 0 || position < 0) return false;
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

size_t InputFile::Read(void* buffer, size_t n) {
    if (fd < 0) return 0;
    auto* p = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < n) {
        ssize_t got = ::read(fd, p + total, n - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

void RetiredFile::Close(InputFile&& retired) {
    Wait();
    file = std::move(retired);
    // Started with the handled signals blocked, so they reach the main thread.
    SignalHold hold;
    if (!thread.Start([](void* self) { static_cast<InputFile*>(self)->Close(); }, &file)) file.Close();
}

void RetiredFile::Wait() {
    thread.Join();
    file.Close();
}

void InputFile::ForgetCached(int64_t position, uint64_t n) const {
    if (fd >= 0) (void)::posix_fadvise(fd, static_cast<off_t>(position), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
}

bool InputFile::IsFile(const std::string& path) const {
    struct stat mine {
    }, other{};
    if (fd < 0 || ::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

bool InputFile::ReadAt(int64_t position, void* buffer, size_t n, std::string& why) const {
    if (fd < 0 || position < 0) {
        why = "the file is not open";
        return false;
    }
    auto* p = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < n) {
        size_t want = n - total;
        if (fault.active && fault.step == FileStep::ShortRead) want = 0;
        ssize_t got = 0;
        if (fault.active && fault.step == FileStep::Read) {
            got = -1;
            errno = EIO;
        } else if (want > 0) {
            got = ::pread(fd, p + total, want, static_cast<off_t>(position) + static_cast<off_t>(total));
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = Cause(errno);
            return false;
        }
        if (got == 0) {
            why = "the file ends " + std::to_string(n - total) + " bytes early";
            return false;
        }
        total += static_cast<size_t>(got);
    }
    return true;
}

FileIdentity InputFile::Identity() const {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return IdentityOf(st);
}

bool InputFile::Lock(const std::function<void()>& beforeWaiting) {
    if (fd < 0) return false;
    if (TryLock()) return true;
    if (errno != EWOULDBLOCK) return false;
    if (beforeWaiting) beforeWaiting();
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool InputFile::TryLock() { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = IdentityOf(st);
    return true;
}

ReplacementFile::ReplacementFile(const std::string& target) : finalPath(target) {}

ReplacementFile::~ReplacementFile() { Discard(); }

// Takes a plain string, so that nothing between the failing call and the
// read of errno can change it.
bool ReplacementFile::Fail(const char* what, int error) {
    fault = error ? std::string(what) + ": " + Cause(error) : std::string(what);
    failed = true;
    return false;
}

// Root may write anything, so for it the write bits decide; for others the
// system's own answer, which also covers a read-only mount and an immutable
// file.
static bool MayReplace(const std::string& path, const struct stat& old) {
    bool writable = (old.st_mode & 0222) != 0;
    if (writable && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        writable = false;
    return writable;
}

bool ReplacementFile::Check() {
    fault.clear();
    refused = Refusal::None;
    if (finalPath.empty()) return Fail("the file's links go round in a loop", 0);
    struct stat old {};
    bool exists = ::stat(finalPath.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Fail("the file cannot be examined", errno);
    if (exists && S_ISDIR(old.st_mode)) return Fail("is a directory, not a file", 0);
    if (exists && !S_ISREG(old.st_mode)) return Fail("the file is not a regular file", 0);
    if (exists && !MayReplace(finalPath, old)) {
        refused = Refusal::ReadOnly;
        return Fail("the file is read-only", 0);
    }
    std::string dir = DirName(finalPath);
    const char* folderPath = dir.empty() ? "." : dir.c_str();
    struct stat folder {};
    if (::stat(folderPath, &folder) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Fail(("there is no folder " + dir).c_str(), 0);
        return Fail(("the folder " + dir + " cannot be examined").c_str(), errno);
    }
    if (!S_ISDIR(folder.st_mode)) return Fail((dir + " is not a folder").c_str(), 0);
    // The temporary file is made in the folder.
    if (::access(folderPath, W_OK | X_OK) != 0)
        return Fail(("the folder " + (dir.empty() ? std::string(".") : dir) + " may not be written").c_str(), errno);
    return true;
}

bool ReplacementFile::Create() {
    fault.clear();
    refused = Refusal::None;
    notes.clear();
    if (fd >= 0) return Fail("the new file is already being written", 0);
    if (finalPath.empty()) return Fail("the file's links go round in a loop", 0);
    struct stat old {};
    replacing = ::stat(finalPath.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) return Fail("the file cannot be examined", errno);
    if (replacing && !S_ISREG(old.st_mode)) return Fail("the file is not a regular file", 0);
    if (replacing) {
        if (!MayReplace(finalPath, old)) {
            refused = Refusal::ReadOnly;
            return Fail("the file is read-only", 0);
        }
        oldIdentity = IdentityOf(old);
        oldLinks = old.st_nlink;
    }
    if (Faulty(FileStep::Create)) return Fail("the new file cannot be created", errno);

    static bool registered = false;
    if (!registered) {
        RegisterCleanup(RemoveTempFile);
        registered = true;
    }
    std::string dir = DirName(finalPath);
    if (!CreateUnnamed(dir) && !CreateNamed(dir)) return false;
    failed = false;
    buffer.clear();
    // Taken now: a write that found no memory would leave the file short.
    buffer.reserve(2 * kWriteBuffer);
    written = queued = 0;

    mode_t mode;
    if (replacing) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    KeepAttributes(replacing ? old.st_uid : ::geteuid(), replacing ? old.st_gid : ::getegid(), mode);
    if (fd < 0) return false;
    return true;
}

// Where the file system has them, an unnamed file in the target's folder:
// a process killed before the end leaves nothing behind.
bool ReplacementFile::CreateUnnamed(const std::string& dir) {
#ifdef O_TMPFILE
    if (Faulty(FileStep::Unnamed)) return false;
    int made = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made < 0) return false;
    // Naming it later goes through /proc unless the process may link by
    // descriptor; without either, the named way is the only one.
    if (::geteuid() != 0 && ::access("/proc/self/fd", X_OK) != 0) {
        ::close(made);
        return false;
    }
    fd = made;
    tempPath.clear();
    HoldTempLock();
    return true;
#else
    (void)dir;
    return false;
#endif
}

// A short hidden name, so that any target name the folder allows still
// leaves room for it.
bool ReplacementFile::CreateNamed(const std::string& dir) {
    std::string pattern = Join(dir, ".quorbit-XXXXXX");
    if (pattern.size() >= sizeof cleanupPath) return Fail("the file's folder name is too long", 0);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The file and the cleanup slot change together, so a signal never sees
    // one without the other.
    SignalHold hold;
    for (int tries = 0;; ++tries) {
        std::copy(pattern.begin(), pattern.end(), name.begin());
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return Fail("the new file cannot be created", errno);
        HoldTempLock();
        // Another run clearing the folder may have taken the file for a
        // leftover before the lock was held; then it is gone, and another
        // is made.
        struct stat mine {
        }, named{};
        if (tries >= 10 || (::fstat(fd, &mine) == 0 && ::lstat(name.data(), &named) == 0 &&
                            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino))
            break;
        ReleaseTempLock();
        ::close(fd);
        fd = -1;
    }
    std::memcpy(cleanupPath, name.data(), name.size());
    cleanupArmed = 1;
    tempPath = name.data();
    return true;
}

// The temporary file's lock, held through a descriptor of its own until the
// file is in place or gone, tells a run clearing the folder that it is in
// use: the file itself is closed before the rename.
void ReplacementFile::HoldTempLock() {
    ReleaseTempLock();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void ReplacementFile::ReleaseTempLock() {
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

// Owner and group first (a change of owner clears set-id bits and file
// capabilities), then the extended attributes, then the mode, which also
// sets the mask of an access ACL to the group bits the old file had.
void ReplacementFile::KeepAttributes(unsigned oldUid, unsigned oldGid, unsigned mode) {
    if (replacing && (oldUid != ::geteuid() || oldGid != ::getegid())) {
        // Without privileges the owner cannot be given away, but the group
        // may still be one of the user's own.
        if (::fchown(fd, oldUid, oldGid) != 0) {
            int error = errno;
            bool groupKept = ::fchown(fd, static_cast<uid_t>(-1), oldGid) == 0;
            if (!groupKept) error = errno;
            bool ownerKept = oldUid == ::geteuid();
            if (!ownerKept || !groupKept)
                notes.push_back(std::string(ownerKept   ? "group"
                                            : groupKept ? "owner"
                                                        : "owner and group") +
                                " not kept (" + NoteCause(error) + ")");
        }
    }
    if (replacing) {
        std::string names;
        for (;;) {
            ssize_t n = ::listxattr(finalPath.c_str(), nullptr, 0);
            if (n < 0) {
                int error = errno;
                if (error != ENOTSUP) notes.push_back("extended attributes not kept (" + NoteCause(error) + ")");
                break;
            }
            names.resize(static_cast<size_t>(n));
            n = ::listxattr(finalPath.c_str(), names.data(), names.size());
            if (n < 0 && errno == ERANGE) continue; // grew in between
            names.resize(n < 0 ? 0 : static_cast<size_t>(n));
            break;
        }
        bool hadAcl = false;
        for (size_t at = 0; at < names.size();) {
            std::string name(names.c_str() + at);
            at += name.size() + 1;
            if (name.empty()) continue;
            if (name == "system.posix_acl_access") hadAcl = true;
            std::string value;
            ssize_t n = ::getxattr(finalPath.c_str(), name.c_str(), nullptr, 0);
            if (n >= 0) {
                value.resize(static_cast<size_t>(n));
                n = ::getxattr(finalPath.c_str(), name.c_str(), value.data(), value.size());
            }
            if (n < 0 || Faulty(FileStep::Attribute) ||
                ::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(n), 0) != 0) {
                int error = errno;
                notes.push_back("extended attribute " + name + " not kept (" + NoteCause(error) + ")");
            }
        }
        // A default ACL of the folder gives a new file an ACL the old one
        // did not have.
        if (!hadAcl) (void)::fremovexattr(fd, "system.posix_acl_access");
    }
    if (::fchmod(fd, mode) != 0) {
        Fail("the new file's permissions cannot be set", errno);
        Discard();
    }
}

bool ReplacementFile::Write(const void* bytes, size_t n) {
    if (fd < 0 || failed) return false;
    // A block as large as the buffer goes out as it is, not through a copy.
    if (n >= kWriteBuffer) {
        if (!Flush()) return false;
        if (!WriteAll(fd, static_cast<const char*>(bytes), n)) return Fail("writing the new file failed", errno);
        StartWriteback(n);
        return true;
    }
    buffer.append(static_cast<const char*>(bytes), n);
    return buffer.size() < kWriteBuffer || Flush();
}

bool ReplacementFile::Skip(uint64_t n) {
    if (fd < 0 || failed) return false;
    if (!Flush()) return false;
    if (::lseek(fd, static_cast<off_t>(n), SEEK_CUR) < 0) return Fail("writing the new file failed", errno);
    written += n;
    return true;
}

int ReplacementFile::WriteAt(uint64_t offset, const void* bytes, size_t n) const {
    if (fd < 0) return EBADF;
    if (!WriteAll(fd, static_cast<const char*>(bytes), n, static_cast<int64_t>(offset))) return errno ? errno : EIO;
    return 0;
}

void ReplacementFile::StartWritebackOf(uint64_t offset, uint64_t n) const {
#ifdef SYNC_FILE_RANGE_WRITE
    if (fd >= 0)
        (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)n;
#endif
}

bool ReplacementFile::Rewrite(uint64_t offset, const void* bytes, size_t n) {
    if (fd < 0 || failed) return false;
    if (!Flush()) return false;
    if (offset + n > written) return Fail("rewriting the new file went past its end", EINVAL);
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return Fail("writing the new file failed", done < 0 ? errno : EIO);
        p += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

bool ReplacementFile::Flush() {
    if (failed) return false;
    bool ok = WriteAll(fd, buffer.data(), buffer.size());
    int error = errno;
    size_t n = buffer.size();
    buffer.clear();
    if (!ok) return Fail("writing the new file failed", error);
    StartWriteback(n);
    return true;
}

// The disk starts on what is written while the rest is still being written,
// so the sync at the end waits only for the tail. The sync alone makes the
// file durable; this only asks for the writing sooner.
void ReplacementFile::StartWriteback(size_t n) {
    written += n;
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr uint64_t kWritebackStep = 1 << 20;
    if (written - queued < kWritebackStep) return;
    (void)::sync_file_range(fd, static_cast<off_t>(queued), static_cast<off_t>(written - queued),
                            SYNC_FILE_RANGE_WRITE);
    queued = written;
#endif
}

bool ReplacementFile::Finish() {
    if (fd < 0) return failed ? false : Fail("the new file is not open", 0);
    if (!Flush()) return false;
    if (Faulty(FileStep::Sync) || ::fsync(fd) != 0) return Fail("syncing the new file failed", errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0) newIdentity = IdentityOf(st);
    return true;
}

// An unnamed file gets a name only now, at the last moment before the rename.
bool ReplacementFile::GiveName() {
    if (!tempPath.empty()) return true;
    std::string dir = DirName(finalPath);
    std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           static_cast<uint64_t>(::getpid()));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = ".quorbit-";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        std::string path = Join(dir, name);
        if (path.size() >= sizeof cleanupPath) return Fail("the file's folder name is too long", 0);
        SignalHold hold;
        int linked = Faulty(FileStep::Link) ? -1 : ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && (errno == ENOENT || errno == EPERM) && !Faulty(FileStep::Link))
            linked = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked == 0) {
            std::memcpy(cleanupPath, path.c_str(), path.size() + 1);
            cleanupArmed = 1;
            tempPath = path;
            return true;
        }
        if (errno != EEXIST) return Fail("the new file cannot be given a name", errno);
    }
    return Fail("the new file cannot be given a name", EEXIST);
}

bool ReplacementFile::PutInPlace() {
    if (fd < 0) return failed ? false : Fail("the new file is not open", 0);
    if (!GiveName()) {
        Discard();
        return false;
    }
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0 || Faulty(FileStep::Close)) {
        Fail("closing the new file failed", errno);
        Discard();
        return false;
    }
    // Another program may have written, replaced or made the target since
    // Create: its work is not thrown away.
    FileIdentity now;
    bool exists = IdentityOfPath(finalPath, now);
    if (exists != replacing || (replacing && !(now == oldIdentity))) {
        refused = Refusal::Changed;
        Fail("the file was changed by another program", 0);
        Discard();
        return false;
    }
    {
        SignalHold hold;
        if (Faulty(FileStep::Rename) || ::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            Fail("the new file cannot be put in place", errno);
            Discard();
            return false;
        }
        cleanupArmed = 0;
    }
    tempPath.clear();
    ReleaseTempLock();
    // The rename leaves other hard links on the old contents.
    if (replacing && oldLinks > 1)
        notes.push_back("the file had " + std::to_string(oldLinks) +
                        " hard links; only this name holds the rebuilt file, the other names keep the old contents");
    // Makes the rename itself durable. The new file is in place by now, so a
    // failure here cannot be undone and is not one of the save.
    int dirFd =
        ::open(DirName(finalPath).empty() ? "." : DirName(finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void ReplacementFile::Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.clear();
    if (!tempPath.empty()) {
        SignalHold hold;
        ::unlink(tempPath.c_str());
        cleanupArmed = 0;
        tempPath.clear();
    }
    ReleaseTempLock();
}

bool IsTemporaryName(const char* name) {
    constexpr char kPrefix[] = ".quorbit-";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, kPrefixLength) != 0 || std::strlen(name) != kPrefixLength + 6) return false;
    for (const char* c = name + kPrefixLength; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

int RemoveAbandonedTemporaries(const std::string& beside) {
    std::string dir = DirName(beside);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryName(e->d_name)) continue;
        std::string path = Join(dir, e->d_name);
        int held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (held < 0) continue;
        // A run that writes it holds its lock; the name must still be this
        // file when it goes.
        struct stat opened {
        }, named{};
        if (::fstat(held, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(held, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(held);
    }
    ::closedir(d);
    return removed;
}

void InjectFileFailure(FileStep step, uint64_t afterBytes) {
    fault.active = false;
    fault.step = step;
    fault.afterBytes = afterBytes;
    fault.written = 0;
    fault.active = true;
}

void ClearFileFailures() {
    fault.active = false;
    fault.written = 0;
}

} // namespace quorbit
