// A level in text form turned into the records the builder reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "level/hexen_records.h"
#include "level/level.h"
#include "level/text_map.h"

namespace quorbit {

namespace {

// The records' 16-bit reference fields, with kNoSideDef taken.
constexpr uint32_t kMaxVertices = 65536;
// Index 0xFFFF means no sidedef, so the last usable index is 65534 and the count stops one short
// of the 65536 that vertices and sectors may reach.
constexpr uint32_t kMaxSideDefs = 65535;
constexpr uint32_t kMaxLineDefs = 65535;
constexpr uint32_t kMaxSectors = 65536;

// Out-of-range values stick at the nearest limit: 40000 becomes 32767, where a bare cast would
// wrap it to -25536.
int16_t Clamped16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// The clamp in double comes first because llround has no defined result for a value beyond its
// integer type. Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
int16_t Rounded16(double value) {
    return Clamped16(static_cast<int64_t>(std::llround(std::clamp(value, -1e9, 1e9))));
}

// The nearest whole unit, when the builder's 16-bit grid holds it.
bool OnGrid(double value) { return std::fabs(std::round(value)) <= 32767.0 && std::isfinite(value); }

// A flat's name as the binary records hold it: eight bytes, upper case,
// so that names differing only in letter case count as one.
void FlatName(const std::string& name, char (&field)[8]) {
    // The zero fill pads short names. A name of eight or more characters fills the field and
    // leaves no terminator, so the field must be read by its length.
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; i < name.size() && i < sizeof field; ++i) {
        char c = name[i];
        field[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

std::string TooMany(size_t count, const char* what, uint32_t limit) {
    return "TEXTMAP holds " + std::to_string(count) + " " + what + ", more than the " + std::to_string(limit) +
           " this builder takes";
}

template <typename Record>
LumpBuffer Records(size_t count) {
    // Zeroed, so fields the text has no value for read as nothing.
    return LumpBuffer(new uint8_t[count * sizeof(Record)]());
}

// What the builder's 16-bit records cannot hold; "" when the map fits.
std::string BeyondTheRecords(const TextMap& map) {
    // The record makers below cast counts and indices to 16 bits without looking, so these limits
    // have to hold before any of them runs.
    if (map.vertices.size() > kMaxVertices) return TooMany(map.vertices.size(), "vertices", kMaxVertices);
    if (map.lineDefs.size() > kMaxLineDefs) return TooMany(map.lineDefs.size(), "linedefs", kMaxLineDefs);
    if (map.sideDefs.size() > kMaxSideDefs) return TooMany(map.sideDefs.size(), "sidedefs", kMaxSideDefs);
    if (map.sectors.size() > kMaxSectors) return TooMany(map.sectors.size(), "sectors", kMaxSectors);
    for (size_t i = 0; i < map.vertices.size(); ++i) {
        const TextVertex& v = map.vertices[i];
        // The rounded value is what counts: 32767.4 passes as 32767, while 32767.5 would become
        // 32768 and is refused.
        if (!OnGrid(v.x) || !OnGrid(v.y))
            return "TEXTMAP's vertex " + std::to_string(i) + " lies beyond the 16-bit grid (-32768 to 32767) " +
                   "this builder works on";
    }
    return {};
}

LumpBuffer VertexRecords(const TextMap& map) {
    LumpBuffer bytes = Records<WadVertex>(map.vertices.size());
    WadVertex* vertex = reinterpret_cast<WadVertex*>(bytes.get());
    for (size_t i = 0; i < map.vertices.size(); ++i)
        vertex[i] = {Rounded16(map.vertices[i].x), Rounded16(map.vertices[i].y)};
    return bytes;
}

// Holds one bare sector number per sidedef, not a whole WadSideDef. The cast loses nothing, since
// ReadTextMap refuses a sector number at or past the sector count and that count is at most 65536.
LumpBuffer SideSectorRecords(const TextMap& map) {
    LumpBuffer bytes = Records<uint16_t>(map.sideDefs.size());
    uint16_t* sector = reinterpret_cast<uint16_t*>(bytes.get());
    for (size_t i = 0; i < map.sideDefs.size(); ++i) sector[i] = static_cast<uint16_t>(map.sideDefs[i].sector);
    return bytes;
}

// Special and tag are not carried over and keep the zeros from Records.
LumpBuffer SectorRecords(const TextMap& map) {
    LumpBuffer bytes = Records<WadSector>(map.sectors.size());
    WadSector* sector = reinterpret_cast<WadSector*>(bytes.get());
    for (size_t i = 0; i < map.sectors.size(); ++i) {
        const TextSector& from = map.sectors[i];
        sector[i].floorHeight = Clamped16(from.heightFloor);
        sector[i].ceilingHeight = Clamped16(from.heightCeiling);
        FlatName(from.textureFloor, sector[i].floorTexture);
        FlatName(from.textureCeiling, sector[i].ceilingTexture);
        sector[i].light = Clamped16(from.lightLevel);
    }
    return bytes;
}

// In the Hexen layout only the polyobject specials matter to the builder,
// and their first argument, the polyobject's number.
LumpBuffer LineDefRecords(const TextMap& map, bool hexen) {
    size_t count = map.lineDefs.size();
    LumpBuffer bytes = hexen ? Records<WadHexenLineDef>(count) : Records<WadLineDef>(count);
    for (size_t i = 0; i < count; ++i) {
        const TextLineDef& from = map.lineDefs[i];
        uint16_t v1 = static_cast<uint16_t>(from.v1), v2 = static_cast<uint16_t>(from.v2);
        uint16_t front = static_cast<uint16_t>(from.sideFront);
        // A real index is at most 65534 here, so it cannot be mistaken for kNoSideDef.
        uint16_t back = from.sideBack == kNoTextSide ? kNoSideDef : static_cast<uint16_t>(from.sideBack);
        if (hexen) {
            WadHexenLineDef& line = reinterpret_cast<WadHexenLineDef*>(bytes.get())[i];
            line = {v1, v2, 0, 0, {}, front, back};
            // A special that does not fit the byte stays 0; a cast would turn 257 into special 1.
            if (from.special >= 0 && from.special <= 255) line.special = static_cast<uint8_t>(from.special);
            line.args[0] = static_cast<uint8_t>(from.arg0);
        } else {
            // The text's id takes the place of the binary record's tag.
            reinterpret_cast<WadLineDef*>(bytes.get())[i] = {
                v1, v2, 0, Clamped16(from.special), Clamped16(from.id), front, back};
        }
    }
    return bytes;
}

LumpBuffer ThingRecords(const TextMap& map, bool hexen) {
    size_t count = map.things.size();
    if (!hexen) {
        LumpBuffer bytes = Records<WadThing>(count);
        WadThing* thing = reinterpret_cast<WadThing*>(bytes.get());
        for (size_t i = 0; i < count; ++i) {
            const TextThing& from = map.things[i];
            thing[i] = {Rounded16(from.x), Rounded16(from.y), Clamped16(from.angle), Clamped16(from.type), 0};
        }
        return bytes;
    }
    // Id, height, flags, special and arguments stay zero from Records.
    LumpBuffer bytes = Records<WadHexenThing>(count);
    WadHexenThing* thing = reinterpret_cast<WadHexenThing*>(bytes.get());
    for (size_t i = 0; i < count; ++i) {
        const TextThing& from = map.things[i];
        thing[i].x = Rounded16(from.x);
        thing[i].y = Rounded16(from.y);
        thing[i].angle = Clamped16(from.angle);
        // This record's type is unsigned, so 40000 survives here, while the signed field of
        // WadThing holds it at 32767.
        thing[i].type = static_cast<uint16_t>(std::clamp<int32_t>(from.type, 0, UINT16_MAX));
    }
    return bytes;
}

} // namespace

// Finds the level's lumps and takes in the raw text; parsing is ReadText's work, done at once or,
// with deferText, when it is called later. If the lumps are not found, textPending is not set
// here, so ReadText has nothing to parse and the fault stands.
void Level::LoadText(const WadDirEntry* marker) {
    textFormat = true;
    TextLevelEntries entries;
    textFault = FindTextLevelEntries(*archive, marker, &entries);
    if (!textFault.empty()) return;
    textBytes = archive->ReadLump(entries.textMap, &textSize);
    textPending = true;
    if (!deferText) ReadText();
}

// Parses the pending text and fills the level's record arrays. A refused or oversized map leaves
// its reason in textFault and returns before any array is filled, so textFault has to be checked
// before the arrays are used.
void Level::ReadText(const SideBySide& sideBySide) {
    if (!textPending) return;
    // The extra zero byte ends the name even when it fills its whole field.
    char levelName[sizeof name + 1] = {};
    std::memcpy(levelName, name, sizeof name);
    TextMap map;
    try {
        map = ReadTextMap(levelName, reinterpret_cast<const char*>(textBytes.get()), textSize, sideBySide);
        textFault = BeyondTheRecords(map);
    } catch (const TextMapRefused& refused) {
        // Place gives line, column and expectation without the level's name, which the exception's
        // own message puts in front.
        textFault = refused.Place();
    }
    textPending = false;
    // The map owns copies of its strings, so the text can be freed before the records are built.
    textBytes.reset();
    if (!textFault.empty()) return;

    vertices = VertexRecords(map);
    vertexCount = static_cast<uint32_t>(map.vertices.size());
    sideSectors = SideSectorRecords(map);
    sideDefCount = static_cast<uint32_t>(map.sideDefs.size());
    sectors = SectorRecords(map);
    sectorCount = static_cast<uint32_t>(map.sectors.size());
    // Namespaces of Hexen specials get Hexen records, so that the
    // polyobjects are found as in a binary Hexen level.
    bool hexen = map.HexenSpecials();
    lineDefCount = static_cast<uint32_t>(map.lineDefs.size());
    // In the Hexen case this is the byte size of hexenLineDefs, not of the lineDefs made from
    // them.
    lineDefsSize = lineDefCount * static_cast<uint32_t>(hexen ? sizeof(WadHexenLineDef) : sizeof(WadLineDef));
    if (hexen) {
        hexenLineDefs = LineDefRecords(map, true);
        lineDefs = LineDefViewOfHexen(hexenLineDefs.get(), lineDefCount);
    } else {
        lineDefs = LineDefRecords(map, false);
    }
    things = ThingRecords(map, hexen);
    thingCount = static_cast<uint32_t>(map.things.size());
    // Moved last, because the records and counts above are taken from map.vertices. These keep the
    // fractions that VertexRecords rounded away.
    textVertices = std::move(map.vertices);
}

} // namespace quorbit
