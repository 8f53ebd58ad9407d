// The plan that puts a level's entries in the standard order.
#include "level/level_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "level/level.h"

namespace quorbit {

// Lists where each entry of the level is to come from, the ten names first and then whatever they
// left unclaimed, and hands the list to the archive in one call; until then the directory is only
// read.
const char* const kLevelLumpNames[kLevelLumpCount] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                                      "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

bool PutLevelInStandardOrder(WadArchive& archive, uint32_t markerIndex) {
    if (markerIndex >= archive.LumpCount()) return false;
    const WadDirEntry* directory = archive.Directory();
    const WadDirEntry* first = directory + markerIndex + 1;
    const WadDirEntry* end = OwnEntriesEnd(archive, directory + markerIndex);
    uint32_t begin = markerIndex + 1;
    uint32_t count = static_cast<uint32_t>(end - first);

    std::vector<bool> taken(count, false);
    std::vector<WadArchive::EntryPlace> places;
    places.reserve(count + kLevelLumpCount);
    for (const char* name : kLevelLumpNames) {
        WadArchive::EntryPlace place{WadArchive::kNewEntry, {}};
        std::memcpy(place.name, name, std::min(std::strlen(name), sizeof place.name));
        // A second lump of the same name stays unclaimed and so lands after the ten.
        if (const WadDirEntry* found = archive.FindEntry(name, first, end)) {
            place.from = static_cast<uint32_t>(found - directory);
            taken[place.from - begin] = true;
        }
        places.push_back(place);
    }
    // With the marker at 4 and THINGS, SECTORS and SCRIPTS at 5 to 7, the names gave 5, six new
    // entries, 6 and two more new ones; this adds 7, so 11 places replace 3 entries.
    for (uint32_t i = 0; i < count; ++i)
        if (!taken[i]) places.push_back({begin + i, {}});
    return archive.RearrangeEntries(begin, count, places);
}

} // namespace quorbit
