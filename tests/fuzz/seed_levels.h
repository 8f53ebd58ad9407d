// The fuzzers' seeds, made from the fixture library.
#pragma once

#include <vector>

#include "tests/fixtures/hostile_wads.h"

namespace fuzz {

// The hostile corpus small enough to mutate, and a few sound files.
std::vector<fixture::HostileWad> ArchiveSeeds();
// The first level of each archive seed and a few synthetic halls, as input
// for the builder target.
std::vector<fixture::HostileWad> BuilderSeeds();

// Synthetic levels as TEXTMAP text in several styles, and damaged texts,
// for the TEXTMAP target.
std::vector<fixture::HostileWad> TextMapSeeds();

} // namespace fuzz
