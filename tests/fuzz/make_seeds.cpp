// Writes the fuzzers' seed corpora from the fixture library: the hostile WAD
// files for the archive target, their levels' lumps for the builder target.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fuzz/seed_levels.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "archive");
    std::filesystem::create_directories(root / "builder");
    int archiveSeeds = 0, builderSeeds = 0;
    for (const fixture::HostileWad& wad : fuzz::ArchiveSeeds()) {
        fixture::WriteFile((root / "archive" / wad.name).string(), wad.bytes);
        ++archiveSeeds;
    }
    for (const fixture::HostileWad& lumps : fuzz::BuilderSeeds()) {
        fixture::WriteFile((root / "builder" / lumps.name).string(), lumps.bytes);
        ++builderSeeds;
    }
    std::printf("%d archive seeds, %d builder seeds in %s\n", archiveSeeds, builderSeeds, argv[1]);
    return 0;
}
