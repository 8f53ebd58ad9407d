// The node builder's working records, its scratch and the state of one build, kept from level to level.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "level/records.h"
#include "nodes/block_pool.h"
#include "nodes/seg_pool.h"
#include "nodes/side_count.h"
#include "wad/wad_format.h"

namespace quorbit {

// Where AddVertex finds a point: per coordinate pair, the lowest pool index
// holding it, for the entries below `indexed`. Built on the first AddVertex
// of a level, so it sees the pool as filled.
struct VertexIndex {
    std::vector<int32_t> slots; // open addressing over a power of two; -1 is empty
    int32_t indexed = 0;
};

// The builder's vertex array, kept as lump bytes; the vertices in use are
// copied out of it as the new VERTEXES lump (TakeVertexPool).
struct VertexPool {
    LumpBuffer storage;
    WadVertex* entries = nullptr;
    int32_t original = 0; // the level's own vertices, before any AddVertex
    int32_t count = 0;
    int32_t capacity = 0; // twice the compacted vertex count: room for the vertices divisions add
    VertexIndex index;
};

// Per linedef: the line it lies on, and whether it runs against that line's representative.
struct LineAlias {
    int32_t alias;
    int32_t reversed;
};

// A partition line, as PartitionOf makes it and ClassifySeg reads it.
struct Partition {
    const BuildSeg* seg = nullptr;
    const LineAlias* alias = nullptr;
    const uint8_t* sideRow = nullptr; // packed codes, when the level has a side-info table
    uint8_t reversed = 0;
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t length = 0;
    double c = 0; // dy*X - dx*Y for every point of the line
    uint32_t angle = 0;
};

// Marks a child as a subsector number.
constexpr uint32_t kLeafBit = 0x80000000u;

// A node of the tree: the NODES fields, numbers and the partition's run
// wide enough for any level; the export narrows them. Leaves take no record:
// a child that is one is its subsector number | kLeafBit.
struct BuildNode {
    int16_t x, y;
    int32_t dx, dy; // a line 32768 units or longer runs beyond 16 bits
    WadBox rightBox;
    WadBox leftBox;
    uint32_t rightChild;
    uint32_t leftChild;
};

// One subsector: its seg count and first seg.
struct SubsectorEntry {
    int32_t segCount;
    int32_t firstSeg;
};

// A seg the partition choice tries: the first of its alias in list order,
// the alias not in aliasUsed. Position is its place in the set.
struct Candidate {
    BuildSeg* seg;
    const LineAlias* alias; // and its ends: what PartitionOf reads from the seg
    WadVertex start, end;
    int32_t position;
};

// What the side codes of whole sectors are found from (nodes/side_codes.h):
// per sector its box (inverted for a sector no linedef faces) and the other
// sectors whose boxes hold it, per alias the ends of its representative
// linedef. Empty: no sector has a code.
struct SideCodeSource {
    int32_t sectorCount = 0;
    std::vector<WadBox> boxes;
    std::vector<int32_t> holderFirst;  // sectorCount + 1 entries
    std::vector<int32_t> holders;      // of sector s: holders[holderFirst[s]] up to holderFirst[s + 1], ascending
    std::vector<WadVertex> aliasEnds;  // two per alias
    std::vector<int32_t> aliasLengths; // per alias, as the partition measures it
};

// Per sector, whether its code was found for the current division (its stamp
// is the clock) and the code.
struct SideCodeMemo {
    std::vector<uint32_t> stamps;
    std::vector<int8_t> codes;
    uint32_t clock = 0;
};

// The (Y, X) pairs of one corner of many boxes, for each choice of the lower
// or higher Y (high bit of the index) and X (low bit), as the box kernels
// read them; padded to whole vectors of 16 boxes.
struct SectorCorners {
    std::vector<int16_t> pairs[4];
};

// The side count's copy of a seg set, grouped by sector. Arrays only grow
// while a tree is built (what a gather uses it writes first), and go with it.
// Sets smaller than this count fast enough that the split witnesses cost
// more than they save.
constexpr int32_t kWitnessFromSegs = 512;

// An alias's split witnesses: segs its candidate was last found to split,
// the rest null; how many times each had been cut then (SegPool::CutsOf),
// and the linedef and ends of the candidate that found them. While all of
// those stand, a witness still in the set still splits without a test.
struct SplitWitnesses {
    static constexpr int32_t kMost = 4;
    BuildSeg* seg[kMost];
    uint8_t cuts[kMost];
    int32_t byLine;
    WadVertex byStart, byEnd;
};
static_assert(sizeof(SplitWitnesses) == 48);

// A candidate's exact counts against a set.
struct CountMemo {
    Candidate candidate;
    int32_t left, split, right;
};

struct SegSetScratch {
    struct SectorGroup {
        int32_t sector; // -1: no side code applies (no source, or a sector outside it)
        int32_t first;  // position of its first seg in the scratch arrays
        int32_t count;
        WadBox box;
        int32_t firstBlock; // its first span's box in blockBoxes, or -1 for a group of few segs
    };
    // One seg as the list walk reads it.
    struct Gathered {
        WadVertex start, end;
        uint16_t angle;
        int32_t group;
    };

    std::vector<SectorGroup> groups;
    // Per group in that order, its sector (-1 for none) and the corners of
    // the sector's box, padded to whole vectors, for the side codes.
    std::vector<int32_t> groupSectors;
    SectorCorners groupCorners;
    // Per block of 16 groups in that order: the box around their sectors'
    // boxes and their segs, for a candidate whose alias line passes far from
    // all of them; coded is false when one of them has no code of its own
    // box (no sector, or an improper box).
    struct Block {
        WadBox box;
        int32_t segs;
        bool coded;
    };
    std::vector<Block> blocks;
    std::vector<Block> spans;     // the same for runs of eight blocks
    bool irregularGroups = false; // some group's sector has no code, or an improper box
    // Per group, whether its sector is a polyobject's, to be kept whole;
    // filled only for levels that have such sectors.
    std::vector<uint8_t> groupContainer;
    // The boxes of a large group's blocks of segs, kBlockSegs at a time in
    // list order: neighbours in the list lie close together, so a candidate
    // far from a block counts it with one add. Each run of kTopSegs has its
    // box first, then those of its eight runs of kSpanSegs, each followed
    // by its blocks': a line passes near few blocks of a curve, and small
    // blocks leave few segs to test, but only when the runs far from it
    // are passed at once.
    static constexpr int32_t kBlockSegs = 16;
    static constexpr int32_t kSpanSegs = 8 * kBlockSegs;
    static constexpr int32_t kTopSegs = 8 * kSpanSegs;
    std::vector<WadBox> blockBoxes;
    std::vector<WadVertex> starts, ends;
    std::vector<uint16_t> angles;
    // While gathering: the set in list order, per sector slot its group + 1
    // (0 between gathers), and per group the next free position.
    std::vector<Gathered> gathered;
    std::vector<int32_t> groupOfSlot, fill;
    // Per group in order of first appearance: its size and sector; sort keys.
    std::vector<int32_t> groupSize, groupSector;
    std::vector<SectorGroup> unsorted;
    std::vector<uint64_t> keys;
    std::vector<BuildSeg*> order;
    // Per position in the scratch arrays, its seg and its place in the
    // list; and whether the gather filled them and marked its segs as
    // gathered, for the split witnesses and the division by blocks.
    std::vector<BuildSeg*> segAt;
    std::vector<int32_t> indexAt;
    // The division by blocks: the places in the list of the segs it tests.
    std::vector<int32_t> tested;
    bool witnessed = false;
    // A witnessed gather's scratch position per place in the list, for a
    // child's gather from its parent's layout; and that gather's groups whose
    // segs changed: the group, its count before, the places (from its first)
    // whose blocks need their boxes again.
    std::vector<int32_t> positionOf;
    struct ChangedGroup {
        static constexpr int32_t kMost = 32;
        size_t group;
        int32_t before;
        int32_t notes;
        int32_t at[kMost];
        void Note(int32_t offset) {
            if (notes < kMost) at[notes] = offset;
            ++notes;
        }
    };
    std::vector<ChangedGroup> changedGroups;
    // The places the groups may reach: a child's gather from its parent's
    // layout leaves each group's freed places past its end.
    int32_t extent = 0;
    std::vector<WadBox> laidOut;
};

// A side-info code takes two bits, four to a byte, lowest sector first: 1
// for the right side, 3 for the left, 0 (or 2) where the geometry decides.
inline uint32_t SideCodeBits(const uint8_t* row, int32_t sector) {
    return static_cast<uint32_t>(row[sector >> 2] >> ((sector & 3) * 2)) & 3;
}
// The side of bits whose low bit is set: +1 for 1, -1 for 3.
inline int32_t SideOfCodeBits(uint32_t bits) { return 1 - static_cast<int32_t>(bits & 2); }

// Above this many aliases times sectors (1 MiB of table) the side codes are
// found from the sector boxes. A larger table saved a build little (freedoom2's
// MAP12, 1.2 MiB of table: 21.4 against 21.7 ms) and each build holds its
// own, so the builds side by side held it many times over.
constexpr uint64_t kSideTableCodes = uint64_t{1} << 22;

// The working arrays of the survey of a finished tree (nodes/leaf_survey.cpp),
// released when it ends.
struct SurveyScratch {
    struct Leaf {
        const BuildSeg* first;
        int32_t count;
        std::vector<uint32_t> lines; // linedefs reaching in without a seg here
        bool crossed;                // by any line, if only along its segs
    };
    struct Line {
        double a, b, c; // a·x + b·y + c: the distance from the line, negative in front
    };
    std::vector<const BuildNode*> nodes;
    std::vector<Line> unitFront;
    std::vector<std::pair<uint32_t, int32_t>> nodeParent, leafParent; // node and side above
    std::vector<Leaf> leaves;
    std::vector<std::vector<uint32_t>> bands; // linedefs by bands of y
};

// Everything one build works on. A NodeBuilder owns one and keeps its
// record blocks from level to level; each stage's scratch goes when the
// stage ends.
struct BuilderState {
    WadVertex& PoolVertex(int32_t index) const { return pool.entries[index]; }
    // No layout left to carry counts from or gather a child from: a new
    // build, a mending rebuild, the gather scratch let go.
    void ForgetLastLayout() {
        carriedFrom = dividedFrom = expectFrom = 0;
        candidatesIntact = false;
    }
    // Room for a side-info table of `bytes`, its contents undefined.
    uint8_t* SideTable(size_t bytes) {
        if (!sideStorage || sideCapacity < bytes) {
            sideStorage.reset();
            sideCapacity = 0;
            sideStorage.reset(new uint8_t[bytes > 0 ? bytes : 1]);
            sideCapacity = bytes;
        }
        return sideStorage.get();
    }

    VertexPool pool;
    BuildSeg segList{}; // sentinel of the seg ring: next is the head, prev the tail

    std::unique_ptr<LineAlias[]> lineAlias; // one per linedef
    int32_t aliasCount = 0;
    // The side codes of whole sectors: for a level whose aliases by sectors
    // make a small table, a table filled before the tree is built; for a
    // larger one, found from the boxes where they are needed.
    int32_t sectorCount = 0;     // codes in a side-info row
    size_t sideRowBytes = 0;     // bytes of a row: four codes a byte
    uint8_t* sideInfo = nullptr; // aliasCount rows of sectorCount codes, in sideStorage; none yet
    // Released with the level's other tables once its tree is built.
    std::unique_ptr<uint8_t[]> sideStorage;
    size_t sideCapacity = 0;
    SideCodeSource sides;
    SideCodeMemo sideMemo;
    // Tables up to this many codes; a test may lower it to build every level from the boxes.
    uint64_t sideTableCodes = kSideTableCodes;
    // Whether large seg sets are laid out along a Z curve and counted a block
    // at a time where they lie far from a candidate; a test may turn it off
    // to count every group on its own, as before the blocks.
    bool farBlocks = true;
    // Sets from this many segs use the split witnesses; a test may take them
    // to every set of every level (0) or to none (INT32_MAX).
    int32_t witnessFromSegs = kWitnessFromSegs;
    std::unique_ptr<uint8_t[]> aliasUsed;
    std::unique_ptr<uint8_t[]> aliasTried;
    // Per alias, the number of the last gather that listed it: a fresh number
    // per gather marks every alias untried without clearing a byte per alias.
    std::unique_ptr<uint32_t[]> aliasListed;
    // The number of the set being chosen for (which a right child gathered
    // from its parent's layout keeps), and the last one handed out.
    uint32_t gatherNumber = 0, lastGatherNumber = 0;
    // Per alias: while more of its witnesses than the limit are still in
    // the set and still split, the candidate's count would give up: it is
    // given up without one.
    std::unique_ptr<SplitWitnesses[]> splitWitness;
    // This level's candidates looked up among their witnesses, and those given up so.
    int64_t witnessTries = 0, witnessHits = 0;

    // Counts carried from a set to its larger child (nodes/count_memo.cpp).
    // The exact counts of this choice, and those of the last divided set's
    // candidates carried to one of its children: per alias its place in
    // them + 1, the set's serial (0: none) and the child (+1 the right, -1
    // the left).
    std::vector<CountMemo> countsNow, countsCarried;
    std::unique_ptr<int32_t[]> carriedAt;
    uint32_t carriedFrom = 0;
    int32_t carriedTo = 0;
    // Every set chosen for is numbered, and named so by the tree, the carried
    // counts and a child's gather (a right child gathered from its parent's
    // layout keeps the parent's gather number). The set being chosen for:
    // its parent's serial and which child it is, as the tree hands it down;
    // its own serial; whether its exact counts are kept and whether carried
    // ones may be read.
    uint32_t setSerial = 0;
    uint32_t expectFrom = 0;
    int32_t expectSide = 0;
    uint32_t choiceSerial = 0;
    bool countsKept = false, countsUsable = false;
    // The division's cut segs: the two pieces, the ends before the cut and
    // the place in the list; and the places of the segs it moved to the left.
    struct Cut {
        BuildSeg* right;
        BuildSeg* left;
        int32_t start, end;
        int32_t at;
    };
    std::vector<Cut> cuts;
    std::vector<int32_t> movedAt;
    // Per alias, its segs in the last witnessed gather (for the aliases it
    // listed); how many candidates that gather listed, while the list is
    // as it made it.
    std::unique_ptr<int32_t[]> aliasSegs;
    int32_t candidatesFound = 0;
    bool candidatesIntact = false;
    // The serial of the set whose listed division made `cuts` and `movedAt`.
    uint32_t dividedFrom = 0;
    // Tests: every carried count checked against a count of its own.
    bool checkCarried = false;
    int64_t carriedHits = 0, carriedWrong = 0;
    // And every child gathered from its parent's layout against a gather of its own.
    int64_t childGathers = 0, childGathersWrong = 0;

    int32_t nodeCount = 0;
    int32_t subsectorCount = 0;
    int32_t segTotal = 0;
    bool leafFound = false; // whether firstLeafSeg is the first leaf's
    BuildSeg* firstLeafSeg = nullptr;

    SegPool segRecords;
    // Taken as the nodes are numbered, children first: record i is node i.
    BlockPool<BuildNode> nodeRecords;
    // The nodes whose children are being built, by depth: their fields wait
    // here until they are numbered.
    std::vector<BuildNode> openNodes;
    // Record i is subsector i.
    BlockPool<SubsectorEntry> subsectorRecords;

    SegSetScratch scratch;
    std::vector<Candidate> candidates;
    int32_t gatheredCount = 0; // segs in the set the partition choice gathered last
    // When the candidates are counted side by side: each one's counts, and
    // the round of the choice that counted it last, stored after its counts.
    std::vector<SideCounts> candidateCounts;
    std::unique_ptr<std::atomic<uint32_t>[]> candidateRound;
    size_t candidateRoundRoom = 0;
    uint32_t countRound = 0;

    // Per sector, the number + 1 of the first polyobject that appears in it
    // (0: none); empty when the level has none, and then nothing is kept whole.
    std::vector<int32_t> containerOf;
    // What keeps every leaf in one sector: per sector the number of its look
    // (sectors alike in heights, flats and light share one), and per linedef
    // 1 when both its sides face one sector.
    std::vector<int32_t> sectorLook;
    std::vector<uint8_t> selfReferencing;
    // Per linedef, 1 once rounding may have put its segs off where its line
    // runs: a seg of it divided, or an end of one within a unit of a
    // partition that divided its set. Only such lines can reach into a leaf
    // that holds no seg of theirs, so only they are pushed down the tree by
    // the survey.
    std::vector<uint8_t> lineInDoubt;
    SurveyScratch survey;
    // The level's linedefs (vertices as compacted) and whether the build
    // mends the leaves that reach into another sector: a divided piece
    // chosen as a partition stands for its linedef's whole line, and every
    // seg of the partition's alias lies on it, on the side its direction
    // gives, wherever rounding moved its ends.
    const WadLineDef* lineDefs = nullptr;
    bool mendLeaves = false;
    bool mendAlways = false; // a test's setting: mend every level
    bool mended = false;     // whether the last level's tree was built mending
    // Polyobject sectors that had to be divided, as sentences, and the
    // linedef sides (linedef * 2 + side) already named.
    std::vector<std::string> warnings;
    std::set<uint32_t> warnedSides;
};

} // namespace quorbit
