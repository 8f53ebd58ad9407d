// Rewriting the WAD file: header, every lump in directory order from byte 12
// with no gaps, then the directory; through a temporary file that replaces
// the target only if no other program changed the file meanwhile.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "wad/archive.h"

namespace {

void (*savePointHook)(SavePoint) = nullptr;

void Reached(SavePoint point) {
    if (savePointHook) savePointHook(point);
}

std::string EntryName(const WadDirEntry& entry) { return std::string(entry.name, strnlen(entry.name, 8)); }

// Stored lumps go through a buffer of this size whatever their own size, so
// a huge lump costs no more memory than a small one.
constexpr uint64_t kCopyChunk = 1 << 20;

} // namespace

void SetSavePointHook(void (*hook)(SavePoint)) { savePointHook = hook; }

bool WadArchive::IsOwnName(const char* fileName) const {
    if (!fileName || SameNameIgnoringCase(fileName, name)) return true;
    std::string resolved = ResolveFileName(fileName);
    return SameNameIgnoringCase(resolved, path) || file.IsFile(resolved);
}

bool WadArchive::UnchangedSinceOpen() const {
    FileIdentity underName;
    return file.Identity() == identity && IdentityOfPath(path, underName) && underName == identity;
}

// One save, step by step: the new layout planned, the temporary file made,
// the file checked and copied in bounded chunks, checked again and put in
// place. Every failure on the way removes the temporary file (the
// ReplacementFile does on destruction) and names its cause.
class ArchiveSave {
public:
    ArchiveSave(WadArchive& archive, const std::string& target) : archive(archive), out(target) {}

    bool Run() { return Plan() && Create() && Copy() && Finish(); }

    std::vector<WadDirEntry> newDirectory;
    WadHeader newHeader{};

    const std::vector<std::string>& Notes() const { return out.Notes(); }

private:
    bool Fail(const std::string& why, Refusal refusal = Refusal::None) {
        archive.saveFault = why;
        archive.saveRefusal = refusal;
        return false;
    }
    bool FailOut() { return Fail(out.Fault(), out.Refused()); }
    bool Changed() { return Fail("the file was changed by another program", Refusal::Changed); }

    // The new offsets: lumps one after another from byte 12.
    bool Plan() {
        newHeader = archive.header;
        newDirectory = archive.directory;
        // Offsets on disk are signed 32-bit: a larger file cannot be described.
        int64_t position = sizeof(WadHeader);
        for (WadDirEntry& entry : newDirectory) {
            entry.offset = static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max()));
            position += entry.size;
        }
        if (position > std::numeric_limits<int32_t>::max()) {
            ReportWadError("WAD: file too large to save (%s)", archive.name.c_str());
            return Fail("the rewritten file would pass the 2 GiB a WAD file can describe");
        }
        newHeader.directoryOffset = static_cast<int32_t>(position);
        return true;
    }

    bool Create() { return out.Create() || FailOut(); }

    bool Copy() {
        Reached(SavePoint::BeforeCopy);
        if (!archive.UnchangedSinceOpen()) return Changed();
        if (!out.Write(&newHeader, sizeof newHeader)) return FailOut();
        const std::vector<WadDirEntry>& directory = archive.directory;
        for (size_t i = 0; i < directory.size();) {
            const WadDirEntry& entry = directory[i];
            if (archive.pending[i]) {
                if (!out.Write(archive.pending[i].get(), entry.size)) return FailOut();
                ++i;
                continue;
            }
            if (entry.size == 0) {
                ++i;
                continue;
            }
            // Zeros in place of a lump that cannot be read would corrupt the
            // user's file for good.
            if (!archive.EntryInFile(&entry)) {
                ReportWadError("WAD: error during reading (%s)", archive.name.c_str());
                return Fail("lump " + EntryName(entry) + " (entry " + std::to_string(i) +
                            ") passes the end of the file");
            }
            // Stored lumps that follow each other in the old file as in the
            // directory are one stretch of bytes to copy.
            uint64_t length = entry.size;
            size_t next = i + 1;
            for (; next < directory.size() && !archive.pending[next]; ++next) {
                const WadDirEntry& more = directory[next];
                if (more.size == 0) continue;
                bool follows = static_cast<int64_t>(more.offset) ==
                               static_cast<int64_t>(entry.offset) + static_cast<int64_t>(length);
                if (!follows || !archive.EntryInFile(&more)) break;
                length += more.size;
            }
            if (!CopyStored(entry.offset, length, entry)) return false;
            i = next;
        }
        if (!out.Write(newDirectory.data(), newDirectory.size() * sizeof(WadDirEntry))) return FailOut();
        return true;
    }

    bool CopyStored(int64_t from, uint64_t length, const WadDirEntry& first) {
        size_t want = static_cast<size_t>(std::min(kCopyChunk, length));
        if (chunk.size() < want) chunk.resize(want);
        std::string why;
        while (length > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
            if (!archive.file.ReadAt(from, chunk.data(), n, why))
                return Fail("lump " + EntryName(first) + " cannot be read: " + why);
            if (!out.Write(chunk.data(), n)) return FailOut();
            from += static_cast<int64_t>(n);
            length -= n;
        }
        return true;
    }

    bool Finish() {
        if (!out.Finish()) return FailOut();
        // What was copied is what the file held only if it still holds it.
        Reached(SavePoint::BeforeRename);
        if (!archive.UnchangedSinceOpen()) return Changed();
        return out.PutInPlace() || FailOut();
    }

    WadArchive& archive;
    ReplacementFile out;
    std::vector<uint8_t> chunk;
};

void WadArchive::Reopen() {
    // The new file is locked before the old one's lock goes, so that a run
    // waiting for this one reads the result only once this one is done.
    InputFile fresh;
    if (!fresh.Open(path)) {
        ReportWadError("error opening \"%s\"", name.c_str());
        file.Close();
        identity = {};
        fileSize = 0;
        return;
    }
    if (lockForRun) fresh.TryLock();
    file = std::move(fresh);
    identity = file.Identity();
    fileSize = identity.size;
}

int WadArchive::Save(const char* fileName) {
    saveFault.clear();
    saveRefusal = Refusal::None;
    saveNotes.clear();
    if (!valid) {
        saveFault = "the file is not a valid WAD file";
        return -1;
    }
    bool own = IsOwnName(fileName);
    // Links in another name are followed now, as the own name's were at open.
    return SaveTo(own ? path : FollowLinks(ResolveFileName(fileName)), fileName, own, false);
}

int WadArchive::SaveAs(const std::string& target) {
    saveFault.clear();
    saveRefusal = Refusal::None;
    saveNotes.clear();
    if (!valid) {
        saveFault = "the file is not a valid WAD file";
        return -1;
    }
    bool own = file.IsFile(target);
    return SaveTo(own ? path : FollowLinks(target), target.c_str(), own, true);
}

int WadArchive::SaveTo(const std::string& target, const char* newName, bool own, bool always) {
    bool anyPending = std::any_of(pending.begin(), pending.end(), [](const LumpBuffer& b) { return b != nullptr; });
    if (own && !anyPending && !rearranged && !always) return 0;
    if (target.empty()) {
        saveFault = "the file's links go round in a loop";
        return -1;
    }

    try {
        ArchiveSave save(*this, target);
        if (!save.Run()) {
            ReportWadError("WAD: error saving (%s)", name.c_str());
            return -1;
        }
        saveNotes = save.Notes();
        directory = std::move(save.newDirectory);
        header = save.newHeader;
    } catch (const std::bad_alloc&) {
        ReportWadError("WAD: out of memory (%s)", name.c_str());
        saveFault = "out of memory";
        return -1;
    }

    for (LumpBuffer& bytes : pending) bytes.reset();
    rearranged = false;
    if (!own) {
        name = newName;
        path = target;
    }
    Reopen();
    return 0;
}
