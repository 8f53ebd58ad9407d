// POSIX file access: case-blind name resolution, reads, and replacement of a
// file through a temporary file and one rename.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/cleanup.h"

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

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

struct Fault {
    bool active = false;
    FileStep step = FileStep::Write;
    uint64_t afterBytes = 0;
    uint64_t written = 0;
};
Fault fault;

bool Faulty(FileStep step) {
    if (!fault.active || fault.step != step) return false;
    errno = EIO;
    return true;
}

bool WriteRaw(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
    if (fault.active && fault.step == FileStep::Write) {
        uint64_t room = fault.afterBytes > fault.written ? fault.afterBytes - fault.written : 0;
        if (n > room) {
            if (WriteRaw(fd, p, static_cast<size_t>(room))) fault.written += room;
            errno = EIO;
            return false;
        }
        fault.written += n;
    }
    return WriteRaw(fd, p, n);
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

bool InputFile::IsFile(const std::string& path) const {
    struct stat mine {}, other {};
    if (fd < 0 || ::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

ReplacementFile::ReplacementFile(const std::string& target) : finalPath(FollowLinks(target)) {}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Create() {
    if (fd >= 0 || finalPath.empty() || Faulty(FileStep::Create)) return false;
    struct stat old {};
    bool replacing = ::stat(finalPath.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return false;
    mode_t mode;
    if (replacing) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // Hidden, and named after the file it will replace.
    std::string hidden = ".";
    hidden += BaseName(finalPath);
    hidden += ".tmp-XXXXXX";
    std::string pattern = Join(DirName(finalPath), hidden);
    if (pattern.size() >= sizeof cleanupPath) return false;
    static bool registered = false;
    if (!registered) {
        RegisterCleanup(RemoveTempFile);
        registered = true;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The file and the cleanup slot change together, so a signal never sees
    // one without the other.
    {
        SignalHold hold;
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return false;
        std::memcpy(cleanupPath, name.data(), name.size());
        cleanupArmed = 1;
    }
    tempPath = name.data();
    failed = false;
    buffer.clear();

    // Giving the file back to its owner needs privileges; without them the
    // rewritten file belongs to whoever saved it, as any new file would.
    if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)!::fchown(fd, old.st_uid, old.st_gid);
    // After the chown, which may clear set-id bits.
    if (::fchmod(fd, mode) != 0) {
        Discard();
        return false;
    }
    return true;
}

bool ReplacementFile::Write(const void* bytes, size_t n) {
    if (fd < 0 || failed) return false;
    // A block as large as the buffer goes out as it is, not through a copy.
    if (n >= kWriteBuffer) {
        if (!Flush()) return false;
        if (!WriteAll(fd, static_cast<const char*>(bytes), n)) failed = true;
        if (!failed) StartWriteback(n);
        return !failed;
    }
    buffer.append(static_cast<const char*>(bytes), n);
    return buffer.size() < kWriteBuffer || Flush();
}

bool ReplacementFile::Flush() {
    if (!failed && !WriteAll(fd, buffer.data(), buffer.size())) failed = true;
    if (!failed) StartWriteback(buffer.size());
    buffer.clear();
    return !failed;
}

// The disk starts on what is written while the rest is still being written,
// so the sync at the end waits only for the tail. The sync alone makes the
// file durable; this only asks for the writing sooner.
void ReplacementFile::StartWriteback(size_t n) {
    written += n;
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr uint64_t kWritebackStep = 1 << 20;
    if (written - queued < kWritebackStep) return;
    (void)::sync_file_range(fd, static_cast<off_t>(queued), static_cast<off_t>(written - queued), SYNC_FILE_RANGE_WRITE);
    queued = written;
#endif
}

bool ReplacementFile::Commit() {
    if (fd < 0) return false;
    bool ok = Flush() && !Faulty(FileStep::Sync) && ::fsync(fd) == 0;
    int closing = fd;
    fd = -1;
    bool closed = ::close(closing) == 0 && !Faulty(FileStep::Close);
    if (!ok || !closed) {
        Discard();
        return false;
    }
    {
        SignalHold hold;
        if (Faulty(FileStep::Rename) || ::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            Discard();
            return false;
        }
        cleanupArmed = 0;
    }
    tempPath.clear();
    // Makes the rename itself durable. The new file is in place by now, so a
    // failure here cannot be undone and is not one of the save.
    int dir = ::open(DirName(finalPath).empty() ? "." : DirName(finalPath).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ReplacementFile::Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.clear();
    if (tempPath.empty()) return;
    SignalHold hold;
    ::unlink(tempPath.c_str());
    cleanupArmed = 0;
    tempPath.clear();
}

void InjectFileFailure(FileStep step, uint64_t afterBytes) { fault = Fault{true, step, afterBytes, 0}; }

void ClearFileFailures() { fault = Fault{}; }
