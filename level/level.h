// One level's lumps in memory, with the record counts of all ten.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "level/records.h"
#include "level/text_map.h"
#include "wad/archive.h"
#include "wad/chain.h"

namespace quorbit {

class Level {
public:
    // With `deferText`, a level in text form is only read, not parsed: its
    // records come with ReadText, which a worker thread may call.
    Level(const char* levelName, const WadChain& chain, bool deferText = false);
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Finds the ten lumps, each the first of its name after the marker: up to
    // the next level's marker, or for the four the builder reads to the end
    // of the directory. THINGS and those four are kept (SIDEDEFS as each
    // sidedef's sector), the others only counted. A lump not found stays
    // empty (nullptr). False when the level has no archive.
    bool Load();
    // Reads the TEXTMAP after `marker` (in level/text_level.cpp), and
    // unless parsing was deferred, ReadText.
    void LoadText(const WadDirEntry* marker);
    // Parses the TEXTMAP read into the records; textFault says why it cannot
    // be used. Nothing to do when it was parsed already. A large text is read
    // in pieces side by side where `sideBySide` runs them.
    void ReadText(const SideBySide& sideBySide = {});
    // Releases every buffer and sets every count to 0.
    void ReleaseLumps();
    // Once the level is built: lets go of what only the build reads (THINGS,
    // SIDEDEFS, SECTORS, the text and its exact vertices) and keeps the
    // counts and what the update reads, LINEDEFS and VERTEXES, so that a
    // level waiting for its turn holds little.
    void ReleaseBuildInputs();
    // Drops the vertices no linedef refers to and renumbers the linedefs.
    void CompactVertices();
    // The LINEDEFS lump to store: the records as loaded, their vertex fields
    // as the compaction left them.
    LumpBuffer StoredLineDefs() const;

    WadLineDef* LineDefs() { return reinterpret_cast<WadLineDef*>(lineDefs.get()); }
    const WadLineDef* LineDefs() const { return reinterpret_cast<const WadLineDef*>(lineDefs.get()); }
    // Per sidedef, the sector it faces: all that is read of SIDEDEFS, kept
    // in a fifteenth of the records' room.
    const uint16_t* SideSectors() const { return reinterpret_cast<const uint16_t*>(sideSectors.get()); }
    const WadVertex* Vertices() const { return reinterpret_cast<const WadVertex*>(vertices.get()); }
    // A Hexen level's records as loaded; its LineDefs() are a view of them.
    const WadHexenLineDef* HexenLineDefs() const {
        return reinterpret_cast<const WadHexenLineDef*>(hexenLineDefs.get());
    }
    const WadHexenThing* HexenThings() const { return reinterpret_cast<const WadHexenThing*>(things.get()); }

    // The fields are read directly by the builder, the update and the driver.
    WadArchive* archive = nullptr; // where the marker was found; not owned
    uint32_t thingCount = 0;
    uint32_t lineDefCount = 0;
    uint32_t sideDefCount = 0;
    uint32_t vertexCount = 0;
    uint32_t sectorCount = 0;
    uint32_t segCount = 0;
    uint32_t subsectorCount = 0;
    uint32_t nodeCount = 0;
    uint32_t rejectSize = 0;
    uint32_t blockmapSize = 0;
    char name[8] = {};
    LumpBuffer things, lineDefs, sideSectors, vertices, sectors;
    // The stored SEGS, SSECTORS, NODES, REJECT and BLOCKMAP are counted and
    // sized, not kept; whether there is a REJECT, if only an empty one.
    bool hasReject = false;
    uint32_t lineDefsSize = 0; // bytes as loaded, so the renumbered LINEDEFS can be offered whole
    uint32_t nodesSize = 0;    // bytes as loaded
    // A BEHAVIOR lump among the level's own entries marks the Hexen format:
    // its THINGS and LINEDEFS records are counted in 20 and 16 bytes, those
    // LINEDEFS are kept in hexenLineDefs, and lineDefs holds the view the
    // builder reads.
    bool hasBehavior = false;
    LumpBuffer hexenLineDefs;
    // Of a Hexen level's THINGS and LINEDEFS, the first whose size is no
    // whole number of its records, and that size; nullptr when there is none.
    const char* unevenLump = nullptr;
    uint32_t unevenSize = 0;
    // TEXTMAP right after the marker: a level in text form, with none of the
    // binary lumps. Its map is read into the records above, vertices rounded
    // to whole units (the builder's grid); textVertices holds them exactly,
    // as its nodes must name them, and textFault why the text could not be
    // used ("" when it could).
    bool textFormat = false;
    std::vector<TextVertex> textVertices;
    std::string textFault;
    // The TEXTMAP's bytes, read and not yet parsed; whether the caller
    // wants the polyobjects surveyed once they are.
    bool textPending = false;
    LumpBuffer textBytes;
    uint32_t textSize = 0;
    bool deferText = false;
    bool surveyOnRead = false;
    // Of the four lumps the builder reads (LINEDEFS, SIDEDEFS, VERTEXES,
    // SECTORS): the first that was found only beyond the next level's
    // marker, so belongs to another level; the first whose entry passes the
    // end of the file, so was read in part as zeros. nullptr when there is
    // none.
    const char* borrowedLump = nullptr;
    const char* truncatedLump = nullptr;
};

// The sector field of each whole record of a SIDEDEFS lump of `size` bytes,
// as Level::SideSectors holds them.
LumpBuffer SideSectorsOf(const uint8_t* records, uint32_t size);

// A level marker's name: ExMy or MAPxx with digits x and y.
bool IsLevelName(const char* name);

// Whether the lumps after `marker` are a level's: TEXTMAP right after it, or
// a run of level lump names (THINGS, LINEDEFS, ..., BEHAVIOR, SCRIPTS in any
// order) holding THINGS, LINEDEFS, SIDEDEFS, VERTEXES and SECTORS. A level
// lump's own name is no marker.
bool HasMapLumps(const WadArchive& archive, const WadDirEntry* marker);
// A level's marker: named ExMy or MAPxx, or of any name with a level's lumps
// after it.
bool IsMapMarker(const WadArchive& archive, const WadDirEntry* entry);

// The entry after a level's own ones: the next level's marker, or the end of
// the directory.
const WadDirEntry* OwnEntriesEnd(const WadArchive& archive, const WadDirEntry* marker);

} // namespace quorbit
