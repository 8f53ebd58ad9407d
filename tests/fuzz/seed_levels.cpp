// The fuzzers' seeds: the hostile corpus, its levels, a few synthetic halls and text levels.
#include "tests/fuzz/seed_levels.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/text_map_writer.h"
#include "tests/fuzz/fuzz_entries.h"

namespace fuzz {

namespace {

using fixture::Bytes;

// Larger seeds only slow the mutations down.
constexpr size_t kMaxSeedBytes = 64 * 1024;

// The first lump of each builder input in a file, when its entries lie within it.
bool FirstLevelLumps(const Bytes& wad, fixture::LevelLumps& lumps) {
    if (wad.size() < 12) return false;
    int32_t offset = fixture::DirectoryOffsetOf(wad);
    uint32_t count = fixture::LumpCountOf(wad);
    if (offset < 0 || int64_t{offset} + int64_t{count} * 16 > static_cast<int64_t>(wad.size())) return false;
    bool any = false;
    auto fill = [&](const WadDirEntry& e, const char* name, Bytes& into) {
        if (std::strncmp(e.name, name, 8) != 0 || !into.empty()) return;
        if (e.offset < 0 || int64_t{e.offset} + e.size > static_cast<int64_t>(wad.size())) return;
        into = fixture::LumpOf(wad, e);
        any = true;
    };
    for (const WadDirEntry& e : fixture::DirectoryOf(wad)) {
        fill(e, "LINEDEFS", lumps.lineDefs);
        fill(e, "SIDEDEFS", lumps.sideDefs);
        fill(e, "VERTEXES", lumps.vertexes);
        fill(e, "SECTORS", lumps.sectors);
    }
    return any;
}

// A grid of cells×cells square sectors in few bytes, each sector's sides
// sharing one sidedef, so that a seg set holds enough sector groups for the
// side count's far blocks. With `jitter`, every vertex is moved by up to that
// much, so no two walls line up and the lines are slanted.
fixture::LevelLumps PackedGrid(int cells, int size, int jitter) {
    std::vector<WadVertex> vertices;
    uint32_t state = 12345;
    auto moved = [&](int v) {
        if (jitter == 0) return v;
        state = state * 1664525u + 1013904223u;
        return v + static_cast<int>((state >> 8) % static_cast<uint32_t>(2 * jitter + 1)) - jitter;
    };
    int origin = -cells * size / 2;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x)
            vertices.push_back(
                {static_cast<int16_t>(moved(origin + x * size)), static_cast<int16_t>(moved(origin + y * size))});
    auto vertex = [&](int x, int y) { return static_cast<uint16_t>(y * (cells + 1) + x); };
    auto sideOf = [&](int x, int y) {
        return x < 0 || y < 0 || x >= cells || y >= cells ? kNoSideDef : static_cast<uint16_t>(y * cells + x);
    };
    std::vector<WadLineDef> lines;
    auto line = [&](uint16_t a, uint16_t b, uint16_t right, uint16_t left) {
        // A wall with a sector on its left only runs the other way.
        if (right == kNoSideDef) std::swap(a, b), std::swap(right, left);
        int16_t flags = left == kNoSideDef ? 1 : 4;
        lines.push_back({a, b, flags, 0, 0, right, left});
    };
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x < cells; ++x) line(vertex(x, y), vertex(x + 1, y), sideOf(x, y - 1), sideOf(x, y));
    for (int x = 0; x <= cells; ++x)
        for (int y = 0; y < cells; ++y) line(vertex(x, y), vertex(x, y + 1), sideOf(x, y), sideOf(x - 1, y));
    std::vector<WadSideDef> sides(static_cast<size_t>(cells * cells));
    for (size_t i = 0; i < sides.size(); ++i) {
        sides[i] = WadSideDef{};
        std::memcpy(sides[i].middle, "-", 1);
        sides[i].sector = static_cast<uint16_t>(i);
    }
    fixture::LevelLumps lumps;
    lumps.vertexes = fixture::ToBytes(vertices);
    lumps.lineDefs = fixture::ToBytes(lines);
    lumps.sideDefs = fixture::ToBytes(sides);
    lumps.sectors = Bytes(sides.size() * sizeof(WadSector), 0);
    return lumps;
}

// Small levels in text form: DOOM and Hexen specials, on the grid and off
// it (a polyobject among them), so the build and the moves onto the exact
// vertices are reached.
struct TextSeedLevel {
    std::string name;
    fixture::BinaryLevel level;
    fixture::TextMapStyle style;
};

std::vector<TextSeedLevel> TextSeedLevels() {
    fixture::HexenSketch polyobject;
    int room = polyobject.geometry.Box(0, 0, 256, 256);
    polyobject.Polyobject(1, 64, 64, 32, room);
    polyobject.SpawnSpot(1, 192, 192);
    const fixture::BinaryLevel hexen{fixture::MakeHexenLumps(polyobject), true};
    const fixture::BinaryLevel rooms{fixture::MakeLumps(fixture::MakeSlantedRooms(2)), false};
    const fixture::BinaryLevel hall{fixture::MakeLumps(fixture::MakeHall(3, 5)), false};
    const fixture::BinaryLevel strips{fixture::MakeLumps(fixture::MakeStrips(3)), false};
    return {
        {"rooms-doom-fractional", rooms, {"doom", true, false}},
        {"rooms-zdoom", rooms, {"zdoom", false, false}},
        {"hall-doom-fractional", hall, {"doom", true, false}},
        {"hall-zdoom-fractional", hall, {"zdoom", true, true}},
        {"strips-doom-fractional", strips, {"doom", true, false}},
        {"polyobject-zdoom-fractional", hexen, {"zdoom", true, false}},
        {"polyobject-hexen", hexen, {"hexen", false, false}},
    };
}

} // namespace

std::vector<fixture::HostileWad> ArchiveSeeds() {
    std::vector<fixture::HostileWad> seeds;
    for (fixture::HostileWad& wad : fixture::HostileWads())
        if (wad.bytes.size() <= kMaxSeedBytes) seeds.push_back(std::move(wad));
    for (int cells : {1, 2, 3})
        seeds.push_back({"hall-" + std::to_string(cells),
                         fixture::WadBuilder().Level("E1M1", fixture::MakeHall(cells, 7)).Build()});
    for (const TextSeedLevel& text : TextSeedLevels()) {
        fixture::WadBuilder wad;
        fixture::TextLevel(wad, "MAP01", fixture::TextMapOf(text.level, text.style));
        seeds.push_back({"text-" + text.name, wad.Build()});
    }
    // A text level beside a binary one, a stale ZNODES to replace and a
    // lump after it to keep.
    const TextSeedLevel rooms = TextSeedLevels().front();
    fixture::WadBuilder mixed;
    mixed.Level("MAP01", fixture::MakeHall(2, 3));
    fixture::TextLevel(mixed, "MAP02", fixture::TextMapOf(rooms.level, rooms.style),
                       {{"ZNODES", {'X', 'G', 'L', '3'}}, {"SCRIPTS", {'s'}}});
    seeds.push_back({"text-beside-binary", mixed.Build()});
    return seeds;
}

std::vector<fixture::HostileWad> BuilderSeeds() {
    std::vector<fixture::HostileWad> seeds;
    for (const fixture::HostileWad& wad : ArchiveSeeds()) {
        fixture::LevelLumps lumps;
        if (FirstLevelLumps(wad.bytes, lumps)) seeds.push_back({wad.name, BuilderInput(lumps)});
    }
    for (int cells : {4, 6})
        seeds.push_back(
            {"hall-" + std::to_string(cells), BuilderInput(fixture::MakeLumps(fixture::MakeHall(cells, 3)))});
    seeds.push_back({"packed-grid", BuilderInput(PackedGrid(12, 64, 0))});
    seeds.push_back({"packed-slanted-grid", BuilderInput(PackedGrid(12, 5000, 1500))});
    return seeds;
}

std::vector<fixture::HostileWad> TextMapSeeds() {
    std::vector<fixture::HostileWad> seeds;
    auto add = [&](const std::string& name, const std::string& text) {
        seeds.push_back({name, Bytes(text.begin(), text.end())});
    };
    fixture::HexenSketch polyobject;
    int room = polyobject.geometry.Box(0, 0, 256, 256);
    polyobject.Polyobject(1, 64, 64, 32, room);
    polyobject.SpawnSpot(1, 192, 192);
    const fixture::BinaryLevel levels[] = {
        {fixture::MakeLumps(fixture::SquareRoom()), false},
        {fixture::MakeLumps(fixture::MakeHall(2, 5)), false},
        {fixture::MakeHexenLumps(polyobject), true},
    };
    const char* names[] = {"square", "hall", "polyobject"};
    for (size_t i = 0; i < 3; ++i)
        for (const char* ns : {"doom", "zdoom"})
            for (bool odd : {false, true}) {
                fixture::TextMapStyle style{ns, odd, odd};
                add(std::string(names[i]) + "-" + ns + (odd ? "-unusual" : ""), fixture::TextMapOf(levels[i], style));
            }
    for (const TextSeedLevel& text : TextSeedLevels()) add(text.name, fixture::TextMapOf(text.level, text.style));
    add("unclosed-comment", "namespace = \"doom\"; /* vertex { x = 0; y = 0; }");
    add("unclosed-string", "namespace = \"doom\"; sector { texturefloor = \"FLAT; }");
    add("out-of-range", "namespace = \"doom\"; vertex { x = 0; y = 0; } linedef { v1 = 0; v2 = 1; sidefront = 0; }");
    add("numbers", "namespace=\"zdoom\";vertex{x=0x7FFF;y=-1.5e+3;}vertex{x=017;y=.5;}big=99999999999;");
    return seeds;
}

} // namespace fuzz
