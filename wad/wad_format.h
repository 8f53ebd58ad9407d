// The WAD container's on-disk records: the 12-byte header and the 16-byte directory entry.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

namespace quorbit {

// Every record is read and written as a straight copy of its bytes, which is
// only right on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "quorbit reads WAD records in place and needs a little-endian host");

struct WadHeader {
    char magic[4];           // "IWAD" or "PWAD"
    uint32_t lumpCount;      // entries in the directory
    int32_t directoryOffset; // byte position of the directory
};
static_assert(sizeof(WadHeader) == 12);

struct WadDirEntry {
    int32_t offset; // byte position of the lump's data
    uint32_t size;  // length of the lump's data in bytes
    char name[8];   // NUL-filled; an 8-character name has no terminator
};
static_assert(sizeof(WadDirEntry) == 16);

// A lump's bytes, owned by whoever holds the pointer.
using LumpBuffer = std::unique_ptr<uint8_t[]>;

} // namespace quorbit
