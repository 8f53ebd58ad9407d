// Writes the big synthetic levels of the benchmarks as WAD files, for whole-program runs beside the peer.
#include <cstdio>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/wad_builder.h"

// Builds three synthetic levels in memory and writes each as MAP01 of its own WAD file in the
// folder given; a wrong argument count prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: write_big_levels FOLDER\n"
                     "  writes rooms.wad (slanted rooms, 29,808 linedefs), strips.wad (16,004 linedefs)\n"
                     "  and strips12k.wad (12,004 linedefs)\n");
        return 2;
    }
    std::string folder = argv[1];
    // The sizes 36, 4000 and 3000 match those in bench/big_levels_bench.cpp and give the linedef
    // counts in the usage text, so change them together.
    fixture::WriteFile(folder + "/rooms.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeSlantedRooms(36)).Build());
    fixture::WriteFile(folder + "/strips.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeStrips(4000)).Build());
    fixture::WriteFile(folder + "/strips12k.wad",
                       fixture::WadBuilder().Level("MAP01", fixture::MakeStrips(3000)).Build());
    return 0;
}
