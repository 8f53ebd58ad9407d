// Writes every level of a WAD file again in text form (TEXTMAP), for runs of
// the program and of the peer on the same maps in UDMF.
#include <cstdio>
#include <cstring>
#include <string>

#include "level/level.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/text_map_writer.h"
#include "wad/archive.h"

using namespace quorbit;

int main(int argc, char** argv) {
    bool fractional = argc == 5 && std::strcmp(argv[4], "fractional") == 0;
    if (argc != 4 && !fractional) {
        std::fprintf(stderr,
                     "usage: write_text_levels IN.WAD OUT.WAD NAMESPACE [fractional]\n"
                     "  every ExMy and MAPxx level of IN.WAD as marker, TEXTMAP and ENDMAP in the\n"
                     "  namespace (doom, hexen or zdoom), its vertices off the grid with fractional\n");
        return 2;
    }
    WadArchive archive(argv[1]);
    fixture::TextMapStyle style{argv[3], fractional, false};
    fixture::WadBuilder wad;
    int levels = 0;
    for (uint32_t i = 0; i < archive.LumpCount(); ++i) {
        char name[9] = {};
        std::memcpy(name, archive.Directory()[i].name, 8);
        if (!IsLevelName(name)) continue;
        fixture::BinaryLevel level = fixture::BinaryLevelOf(archive, name);
        fixture::TextLevel(wad, name, fixture::TextMapOf(level, style));
        ++levels;
    }
    fixture::WriteFile(argv[2], wad.Build());
    std::printf("%d levels written to %s\n", levels, argv[2]);
    return 0;
}
