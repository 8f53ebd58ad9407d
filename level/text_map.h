// A level in text form (a TEXTMAP lump): what the builder and the leaf rules
// take from it, and the reader that refuses a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wad/archive.h"

namespace quorbit {

// 16.16 fixed point: the nodes' coordinates, and the nearest a double rounds to.
constexpr double kFixedUnit = 65536.0;

struct TextVertex {
    double x = 0, y = 0;
    int32_t fixedX = 0, fixedY = 0; // x and y in 16.16, rounded to nearest
};

constexpr uint32_t kNoTextSide = 0xFFFFFFFF;

struct TextLineDef {
    uint32_t v1 = 0, v2 = 0;
    uint32_t sideFront = kNoTextSide, sideBack = kNoTextSide;
    int32_t special = 0;
    int32_t arg0 = 0;
    int32_t id = -1;
};

struct TextSideDef {
    uint32_t sector = 0;
};

// The fields that tell one sector from another where a leaf may not mix them.
struct TextSector {
    int32_t heightFloor = 0, heightCeiling = 0;
    std::string textureFloor, textureCeiling;
    int32_t lightLevel = 160;
};

struct TextThing {
    double x = 0, y = 0;
    int32_t type = 0;
    int32_t angle = 0;
};

struct TextMap {
    std::string nameSpace; // in lower case
    std::vector<TextVertex> vertices;
    std::vector<TextLineDef> lineDefs;
    std::vector<TextSideDef> sideDefs;
    std::vector<TextSector> sectors;
    std::vector<TextThing> things;

    // Namespaces whose linedefs carry Hexen specials, so polyobjects are
    // made by specials 1 and 5 and things 9300-9303.
    bool HexenSpecials() const { return nameSpace == "zdoom" || nameSpace == "hexen"; }
};

// Why a TEXTMAP was not read: where (from 1) and what was expected there.
// what() is "MAP01: TEXTMAP line 3, column 7: expected ..."; Place() the
// same without the level name, for reports that print it first.
class TextMapRefused : public std::runtime_error {
public:
    TextMapRefused(const std::string& levelName, uint32_t line, uint32_t column, const std::string& expected);
    std::string Place() const;
    uint32_t line, column;
    std::string expected;
};

// Runs task(i) for every i below n, side by side, and returns when all are
// done; false, having run nothing, when no thread is free for it.
using SideBySide = std::function<bool(size_t n, const std::function<void(size_t)>& task)>;

// Reads a TEXTMAP of UDMF 1.1 in one pass: the namespace first, then blocks
// and assignments in any order; names in any letter case; blocks and fields
// it does not use are read and dropped. Every reference is checked against
// the counts. Throws TextMapRefused naming `levelName`. With `sideBySide`, a
// large text is read in pieces cut after blocks, side by side; the result,
// and the refusal of a damaged text, are the same.
TextMap ReadTextMap(const char* levelName, const char* text, size_t size, const SideBySide& sideBySide = {});

// The same reader in one piece with every statement through its general
// tokenizer: what the quick path for common statements must give, refusals
// included, for the tests and the fuzz target that hold it to that.
TextMap ReadTextMapGenerally(const char* levelName, const char* text, size_t size);

// The entries of a level in text form: TEXTMAP right after the marker, and
// the ENDMAP that ends the level's lumps.
struct TextLevelEntries {
    const WadDirEntry* textMap = nullptr;
    const WadDirEntry* endMap = nullptr;
};

// Finds them after `marker`. The fault as a sentence without the level name,
// as CheckLevel gives them: no TEXTMAP, one that passes the end of the file,
// or no ENDMAP before the next level marker or the end of the directory.
// Empty when both were found.
std::string FindTextLevelEntries(const WadArchive& archive, const WadDirEntry* marker, TextLevelEntries* entries);

} // namespace quorbit
