// The fuzzers' seeds: the hostile corpus, its levels and a few synthetic halls.
#include "tests/fuzz/seed_levels.h"

#include <cstring>
#include <string>

#include "tests/fixtures/synthetic_levels.h"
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

} // namespace

std::vector<fixture::HostileWad> ArchiveSeeds() {
    std::vector<fixture::HostileWad> seeds;
    for (fixture::HostileWad& wad : fixture::HostileWads())
        if (wad.bytes.size() <= kMaxSeedBytes) seeds.push_back(std::move(wad));
    for (int cells : {1, 2, 3})
        seeds.push_back({"hall-" + std::to_string(cells),
                         fixture::WadBuilder().Level("E1M1", fixture::MakeHall(cells, 7)).Build()});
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
    return seeds;
}

} // namespace fuzz
