// One WAD file opened for reading: header, directory, lump lookup and reads,
// lump replacement and rewriting of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wad/wad_format.h"

class WadArchive {
public:
    explicit WadArchive(const char* fileName);
    ~WadArchive();
    WadArchive(const WadArchive&) = delete;
    WadArchive& operator=(const WadArchive&) = delete;

    // True once the magic was accepted and the directory loaded.
    bool IsValid() const { return valid; }
    const char* Name() const { return name.c_str(); }
    const WadHeader& Header() const { return header; }
    uint32_t LumpCount() const { return header.lumpCount; }
    const WadDirEntry* Directory() const { return directory.data(); }

    // First entry named `name` (8 significant characters, exact case) at
    // positions [first, stop); nullptr for first means 0, for stop the end.
    const WadDirEntry* FindEntry(const char* name, const WadDirEntry* first = nullptr,
                                 const WadDirEntry* stop = nullptr) const;

    // A fresh buffer with the entry's bytes; nullptr (size 0) for no entry.
    LumpBuffer ReadLump(const WadDirEntry* entry, uint32_t* size = nullptr);
    LumpBuffer ReadNamedLump(const char* name, uint32_t* size, const WadDirEntry* first = nullptr,
                             const WadDirEntry* stop = nullptr);

    // Offers new bytes for an entry; the archive always takes them over.
    // True when they were recorded, false when they equal the stored lump or
    // there is no entry.
    bool ReplaceLump(const WadDirEntry* entry, uint32_t size, LumpBuffer bytes);

    // Rewrites the file with the recorded bytes. nullptr means the archive's
    // own name. 0 on success or when there is nothing to do.
    int Save(const char* fileName = nullptr);

private:
    // Implementation state is private to wad/; see archive.cpp.
    std::string name;
    bool valid = false;
    WadHeader header{};
    std::vector<WadDirEntry> directory;
    std::vector<LumpBuffer> pending;
    std::vector<uint8_t> ownedFlags;
    void* file = nullptr; // platform read handle, or nullptr
};

// The archive's error-report hook; it shows nothing.
void ReportWadError(const char* format, const char* fileName);
