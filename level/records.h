// On-disk record formats of the level lumps. Leading fields match the file
// exactly, so reading and writing a lump is a copy.
#pragma once

#include <cstdint>

#include "wad/wad_format.h"

namespace quorbit {

struct WadThing {
    int16_t x, y, angle, type, flags;
};

// Indices into other lumps are unsigned, as limit-removing engines read them,
// so a level may hold up to 65535 vertices, sidedefs and sectors.
struct WadLineDef {
    uint16_t start; // vertex index
    uint16_t end;   // vertex index
    int16_t flags;
    int16_t special;
    int16_t tag;
    uint16_t rightSide; // front sidedef
    uint16_t leftSide;  // back sidedef, kNoSideDef for none
};
constexpr uint16_t kNoSideDef = 0xFFFF;

// The Hexen format's records: a linedef names its special and five argument
// bytes instead of a special and a tag, and a thing carries an id, a height,
// a special and arguments.
struct WadHexenLineDef {
    uint16_t start, end, flags;
    uint8_t special;
    uint8_t args[5];
    uint16_t rightSide, leftSide; // kNoSideDef: none
};

struct WadHexenThing {
    uint16_t id;
    int16_t x, y, z, angle;
    uint16_t type, flags;
    uint8_t special;
    uint8_t args[5];
};

struct WadSideDef {
    int16_t xOffset, yOffset;
    char upper[8], lower[8], middle[8];
    uint16_t sector;
};

struct WadVertex {
    int16_t x, y;
};

struct WadSeg {
    int16_t start, end;
    uint16_t angle;
    int16_t linedef;
    int16_t side; // 0 along the linedef, 1 against it
    int16_t offset;
};

struct WadSubsector {
    int16_t segCount;
    int16_t firstSeg;
};

struct WadBox {
    int16_t top, bottom, left, right;
};

struct WadNode {
    int16_t x, y, dx, dy;
    WadBox rightBox;
    WadBox leftBox;
    uint16_t rightChild; // bit 15: subsector index, else node index
    uint16_t leftChild;
};

struct WadSector {
    int16_t floorHeight, ceilingHeight;
    char floorTexture[8], ceilingTexture[8];
    int16_t light, special, tag;
};

static_assert(sizeof(WadThing) == 10);
static_assert(sizeof(WadLineDef) == 14);
static_assert(sizeof(WadHexenLineDef) == 16);
static_assert(sizeof(WadHexenThing) == 20);
static_assert(sizeof(WadSideDef) == 30);
static_assert(sizeof(WadVertex) == 4);
static_assert(sizeof(WadSeg) == 12);
static_assert(sizeof(WadSubsector) == 4);
static_assert(sizeof(WadNode) == 28);
static_assert(sizeof(WadSector) == 26);

} // namespace quorbit
