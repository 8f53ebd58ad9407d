// Writes the big synthetic levels of the benchmarks as WAD files, for whole-program runs beside the peer.
#include <cstdio>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/wad_builder.h"

// Generates five synthetic levels and writes each as MAP01 of its own WAD file in the folder
// given. The room and strip sizes, 36, 4000 and 3000, are the arguments registered in
// bench/big_levels_bench.cpp, so whole-program runs and in-process timings work on the same
// levels; change them together, and the counts in the usage text with them. A wrong number of
// arguments ends with status 2 before anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: write_big_levels FOLDER\n"
                     "  writes rooms.wad (slanted rooms, 29,808 linedefs), strips.wad (16,004 linedefs)\n"
                     "  strips12k.wad (12,004 linedefs), squares.wad (rooms on the axes, 30,118 linedefs)\n"
                     "  and rings.wad (one round room of concentric rings, about 5,000 short slanted linedefs)\n");
        return 2;
    }
    std::string folder = argv[1];
    fixture::WriteFile(folder + "/rooms.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeSlantedRooms(36)).Build());
    fixture::WriteFile(folder + "/strips.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeStrips(4000)).Build());
    fixture::WriteFile(folder + "/strips12k.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeStrips(3000)).Build());
    fixture::WriteFile(folder + "/squares.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeSquareRooms(37)).Build());
    fixture::WriteFile(folder + "/rings.wad", fixture::WadBuilder().Level("MAP01", fixture::MakeRings(5000)).Build());
    return 0;
}
