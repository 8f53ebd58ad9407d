// Opening a WAD file, searching its directory and reading lumps.
#include "wad/archive.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/open_fault.h"

namespace quorbit {

namespace {

// The first bytes of a file that is no WAD file, printable ones as they are.
std::string ShownMagic(const char (&magic)[4]) {
    std::string shown = "\"";
    for (char c : magic) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            shown += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    return shown + "\"";
}

// The sought name counts up to 8 characters; the field's name ends at its
// first NUL, and whatever follows that NUL is leftover and ignored.
bool NameMatches(const char (&field)[8], const char* name) {
    for (int i = 0; i < 8; ++i) {
        if (field[i] != name[i]) return false;
        if (field[i] == '\0') return true;
    }
    return true;
}

} // namespace

void ReportWadError(const char*, const char*) {}

WadArchive::WadArchive(const char* fileName, const char* typedName, bool lockForRun, WadFileHooks* hooks)
    : name(fileName ? fileName : ""), lockForRun(lockForRun), hooks(hooks) {
    path = ResolveFileName(name, typedName ? typedName : "");
    // Links that go round in a loop stay as named: opening says why.
    std::string followed = FollowLinks(path);
    if (!followed.empty()) path = followed;
    Load();
    // Without a loaded directory the count must not promise entries.
    if (!valid) header.lumpCount = 0;
}

void WadArchive::Load() {
    bool noted = false;
    bool locked = false;
    for (int tries = 0;; ++tries) {
        if (!file.Open(path)) {
            ReportWadError("error opening \"%s\"", name.c_str());
            openFault = quorbit::OpenFault(path);
            if (openFault.empty()) openFault = "cannot be opened";
            return;
        }
        if (!lockForRun) break;
        locked = file.Lock([&] {
            if (!noted && hooks) hooks->WaitingForLock(name.c_str());
            noted = true;
        });
        // The holder may have put a new file under the name while this run
        // waited: that is its result, and the one to work on.
        if (file.IsFile(path) || tries >= 20) break;
    }
    // A run killed between naming its temporary file and the rename left
    // it beside the file. Runs hold the lock of the temporary files they
    // write, so those no run holds are leftovers.
    if (locked) RemoveAbandonedTemporaries(path);
    identity = file.Identity();
    fileSize = identity.size;
    // A short header leaves the unread fields zero: a file of just "IWAD" is
    // an empty archive.
    Read(&header, sizeof header);
    if (std::memcmp(header.magic, "IWAD", 4) != 0 && std::memcmp(header.magic, "PWAD", 4) != 0) {
        ReportWadError("\"%s\" is not a valid WAD file", name.c_str());
        if (fileSize == 0)
            openFault = "not a WAD file: it is empty";
        else if (fileSize < 4)
            openFault = "not a WAD file: it holds only " + std::to_string(fileSize) + " bytes";
        else
            openFault = "not a WAD file: it starts with " + ShownMagic(header.magic) + ", not \"IWAD\" or \"PWAD\"";
        return;
    }
    // The directory must lie within the file; this also keeps an absurd
    // lump count from asking for absurd memory.
    int64_t directoryEnd = int64_t{header.directoryOffset} + int64_t{header.lumpCount} * 16;
    if (header.directoryOffset < 0 || directoryEnd > fileSize) {
        ReportWadError("\"%s\" is not a valid WAD file", name.c_str());
        openFault = "the directory (" + std::to_string(header.lumpCount) + " entries at offset " +
                    std::to_string(header.directoryOffset) + ") lies outside the file of " +
                    std::to_string(fileSize) + " bytes";
        return;
    }
    try {
        directory.resize(header.lumpCount);
        pending.resize(header.lumpCount);
    } catch (const std::bad_alloc&) {
        directory.clear();
        pending.clear();
        ReportWadError("WAD: out of memory (%s)", name.c_str());
        openFault = "not enough memory for the directory of " + std::to_string(header.lumpCount) + " entries";
        return;
    }
    if (header.lumpCount > 0)
        ReadAt(header.directoryOffset, directory.data(), directory.size() * sizeof(WadDirEntry));
    valid = true;
}

WadArchive::~WadArchive() = default;

bool WadArchive::Seek(int64_t position) {
    if (file.Seek(position)) return true;
    ReportWadError("WAD: error during seek (%s)", name.c_str());
    return false;
}

bool WadArchive::Read(void* buffer, size_t n) {
    if (file.Read(buffer, n) == n) return true;
    ReportWadError("WAD: error during reading (%s)", name.c_str());
    return false;
}

bool WadArchive::ReadAt(int64_t position, void* buffer, size_t n) {
    // After a failed seek the position is wherever the last read left it,
    // and reading there would fill the buffer with some other lump.
    return Seek(position) && Read(buffer, n);
}

bool WadArchive::PositionOf(const WadDirEntry* entry, uint64_t& position) const {
    // Addresses as integers: the pointer may lie outside the array.
    auto base = reinterpret_cast<uintptr_t>(directory.data());
    auto at = reinterpret_cast<uintptr_t>(entry);
    if (!entry || at < base || (at - base) % sizeof(WadDirEntry) != 0) return false;
    position = (at - base) / sizeof(WadDirEntry);
    return true;
}

bool WadArchive::IsOwnEntry(const WadDirEntry* entry, uint64_t& position) const {
    return PositionOf(entry, position) && position < directory.size();
}

bool WadArchive::EntryInFile(const WadDirEntry* entry) const {
    if (!entry || entry->offset < 0) return false;
    return int64_t{entry->offset} + int64_t{entry->size} <= fileSize;
}

bool WadArchive::EntryWhole(const WadDirEntry* entry) const {
    uint64_t position;
    return (IsOwnEntry(entry, position) && pending[position]) || EntryInFile(entry);
}

const WadDirEntry* WadArchive::FindEntry(const char* name, const WadDirEntry* first, const WadDirEntry* stop) const {
    if (!name) return nullptr;
    uint64_t limit = directory.size();
    if (stop && (!PositionOf(stop, limit) || limit > directory.size())) return nullptr;
    uint64_t start = 0;
    if (first && (!PositionOf(first, start) || start > directory.size())) return nullptr;
    for (uint64_t i = start; i < limit; ++i)
        if (NameMatches(directory[i].name, name)) return &directory[i];
    return nullptr;
}

LumpBuffer WadArchive::ReadLump(const WadDirEntry* entry, uint32_t* size) {
    if (size) *size = 0;
    if (!entry) return nullptr;
    uint32_t n = entry->size;
    uint64_t position;
    bool fromPending = IsOwnEntry(entry, position) && pending[position];
    bool inFile = fromPending || EntryInFile(entry);
    // A damaged entry may claim any size; never more than the file could
    // have held.
    if (!inFile && int64_t{n} > fileSize) {
        ReportWadError("WAD: error during reading (%s)", name.c_str());
        return nullptr;
    }
    LumpBuffer bytes(new uint8_t[n]());
    if (fromPending)
        std::memcpy(bytes.get(), pending[position].get(), n);
    else if (n > 0)
        ReadAt(entry->offset, bytes.get(), n);
    if (size) *size = n;
    return bytes;
}

LumpBuffer WadArchive::ReadNamedLump(const char* name, uint32_t* size, const WadDirEntry* first,
                                     const WadDirEntry* stop) {
    if (size) *size = 0;
    const WadDirEntry* entry = FindEntry(name, first, stop);
    return entry ? ReadLump(entry, size) : nullptr;
}

} // namespace quorbit
