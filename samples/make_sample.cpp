// Writes the bundled sample WAD: three small levels that have never been built.
#include <cstdio>

#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"

int main(int argc, char** argv) {
    // Exactly one argument, the output path; otherwise status 2 and nothing is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.WAD\n");
        return 2;
    }
    using namespace fixture;
    LevelSketch room;
    // The pillar and platform take this return value, so the box comes first; their coordinates
    // stay within its 512 by 384.
    int hall = room.Box(0, 0, 512, 384);
    room.Pillar(128, 128, 192, 192, hall);
    room.Platform(320, 96, 448, 288, hall);
    Bytes wad = WadBuilder()
                    .Lump("README", Bytes{'Q', 'u', 'o', 'r', 'b', 'i', 't', ' ', 's', 'a', 'm', 'p', 'l', 'e', '\n'})
                    .Level("MAP01", room)
                    .Level("MAP02", MakeHall(4, 2))
                    .Level("MAP03", MakeHall(8, 3))
                    .Build("PWAD");
    // The WAD is built whole in memory before the output is touched.
    WriteFile(argv[1], wad);
    return 0;
}
