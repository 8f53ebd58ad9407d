// Rewriting the WAD file: header, every lump in directory order from byte 12
// with no gaps, then the directory.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "wad/archive.h"

bool WadArchive::IsOwnName(const char* fileName) const {
    if (!fileName || SameNameIgnoringCase(fileName, name)) return true;
    std::string resolved = ResolveFileName(fileName);
    return SameNameIgnoringCase(resolved, path) || file.IsFile(resolved);
}

namespace {

std::string WithCause(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string EntryName(const WadDirEntry& entry) { return std::string(entry.name, strnlen(entry.name, 8)); }

} // namespace

bool WadArchive::WriteTo(ReplacementFile& out, const WadHeader& newHeader,
                         const std::vector<WadDirEntry>& newDirectory) {
    auto writeFailed = [this] {
        saveFault = WithCause("writing the new file failed");
        return false;
    };
    if (!out.Write(&newHeader, sizeof newHeader)) return writeFailed();
    // Stored lumps that follow each other in the old file as in the
    // directory are copied with one read, up to a bounded buffer.
    constexpr uint64_t kCopyRun = 1 << 20;
    std::vector<uint8_t> stored;
    for (size_t i = 0; i < directory.size();) {
        const WadDirEntry& entry = directory[i];
        if (pending[i]) {
            if (!out.Write(pending[i].get(), entry.size)) return writeFailed();
            ++i;
            continue;
        }
        if (entry.size == 0) {
            ++i;
            continue;
        }
        // Zeros in place of a lump that cannot be read would corrupt the
        // user's file for good.
        if (!EntryInFile(&entry)) {
            ReportWadError("WAD: error during reading (%s)", name.c_str());
            saveFault = "lump " + EntryName(entry) + " (entry " + std::to_string(i) +
                        ") passes the end of the file";
            return false;
        }
        uint64_t run = entry.size;
        size_t next = i + 1;
        for (; next < directory.size() && !pending[next]; ++next) {
            const WadDirEntry& more = directory[next];
            if (more.size == 0) continue;
            bool follows = static_cast<int64_t>(more.offset) ==
                           static_cast<int64_t>(entry.offset) + static_cast<int64_t>(run);
            if (!follows || run + more.size > kCopyRun || !EntryInFile(&more)) break;
            run += more.size;
        }
        stored.resize(static_cast<size_t>(run));
        if (!ReadAt(entry.offset, stored.data(), stored.size())) {
            saveFault = WithCause(("lump " + EntryName(entry) + " cannot be read").c_str());
            return false;
        }
        if (!out.Write(stored.data(), stored.size())) return writeFailed();
        i = next;
    }
    if (!out.Write(newDirectory.data(), newDirectory.size() * sizeof(WadDirEntry))) return writeFailed();
    return true;
}

void WadArchive::Reopen() {
    file.Close();
    fileSize = 0;
    if (!file.Open(path)) {
        ReportWadError("error opening \"%s\"", name.c_str());
        return;
    }
    fileSize = file.Size();
}

int WadArchive::Save(const char* fileName) {
    saveFault.clear();
    if (!valid) {
        saveFault = "the file is not a valid WAD file";
        return -1;
    }
    bool own = IsOwnName(fileName);
    return SaveTo(own ? path : ResolveFileName(fileName), fileName, own, false);
}

int WadArchive::SaveAs(const std::string& target) {
    saveFault.clear();
    if (!valid) {
        saveFault = "the file is not a valid WAD file";
        return -1;
    }
    return SaveTo(target, target.c_str(), file.IsFile(target), true);
}

int WadArchive::SaveTo(const std::string& target, const char* newName, bool own, bool always) {
    bool anyPending = std::any_of(pending.begin(), pending.end(), [](const LumpBuffer& b) { return b != nullptr; });
    if (own && !anyPending && !rearranged && !always) return 0;

    std::vector<WadDirEntry> newDirectory;
    WadHeader newHeader = header;
    try {
        newDirectory = directory;
        // Offsets on disk are signed 32-bit: a larger file cannot be described.
        int64_t position = sizeof(WadHeader);
        for (WadDirEntry& entry : newDirectory) {
            entry.offset = static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max()));
            position += entry.size;
        }
        if (position > std::numeric_limits<int32_t>::max()) {
            ReportWadError("WAD: file too large to save (%s)", name.c_str());
            saveFault = "the rewritten file would pass the 2 GiB a WAD file can describe";
            return -1;
        }
        newHeader.directoryOffset = static_cast<int32_t>(position);

        ReplacementFile out(target);
        bool saved = false;
        // WriteTo names its own failures.
        if (!out.Create())
            saveFault = WithCause("the new file cannot be created");
        else if (WriteTo(out, newHeader, newDirectory)) {
            saved = out.Commit();
            if (!saved) saveFault = WithCause("the new file cannot be put in place");
        }
        if (!saved) {
            ReportWadError("WAD: error saving (%s)", name.c_str());
            return -1;
        }
    } catch (const std::bad_alloc&) {
        ReportWadError("WAD: out of memory (%s)", name.c_str());
        saveFault = "out of memory";
        return -1;
    }

    directory = std::move(newDirectory);
    header = newHeader;
    for (LumpBuffer& bytes : pending) bytes.reset();
    rearranged = false;
    if (!own) {
        name = newName;
        path = target;
    }
    Reopen();
    return 0;
}
