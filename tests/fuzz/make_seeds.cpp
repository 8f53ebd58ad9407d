// Writes the fuzzers' seed corpora from the fixture library: the hostile WAD
// files for the archive target, their levels' lumps for the builder target,
// levels as text for the TEXTMAP target.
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
    std::filesystem::create_directories(root / "text_map");
    int archiveSeeds = 0, builderSeeds = 0, textMapSeeds = 0;
    for (const fixture::HostileWad& wad : fuzz::ArchiveSeeds()) {
        fixture::WriteFile((root / "archive" / wad.name).string(), wad.bytes);
        ++archiveSeeds;
    }
    for (const fixture::HostileWad& lumps : fuzz::BuilderSeeds()) {
        fixture::WriteFile((root / "builder" / lumps.name).string(), lumps.bytes);
        ++builderSeeds;
    }
    for (const fixture::HostileWad& text : fuzz::TextMapSeeds()) {
        fixture::WriteFile((root / "text_map" / text.name).string(), text.bytes);
        ++textMapSeeds;
    }
    std::printf("%d archive seeds, %d builder seeds, %d TEXTMAP seeds in %s\n", archiveSeeds, builderSeeds,
                textMapSeeds, argv[1]);
    return 0;
}
