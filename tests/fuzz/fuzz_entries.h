// The fuzz targets' entry functions, shared by the libFuzzer targets and the
// test that replays their seeds; each aborts when a promise is broken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/fixtures/wad_builder.h"

namespace fuzz {

// The console stays untouched while cases run. Once per process, before the
// first case.
void PrepareFuzzing();
// Puts back the console PrepareFuzzing replaced.
void EndFuzzing();
// Where a broken promise is described before the abort: standard error
// unless a harness that silences it says otherwise.
void ReportBrokenPromisesTo(int fd);

// The whole program on `data` as a WAD file in a scratch folder: archive,
// level finder, level load and check, build, update and save. Afterwards
// the file is either the same bytes or a sound rewrite that kept every lump
// but the rebuilt ones, and no temporary file is left.
void RunArchiveCase(const uint8_t* data, size_t size);

// The builder on arbitrary level lumps: bytes split into LINEDEFS, SIDEDEFS,
// VERTEXES and a sector count, then check, build and export. A level that
// passes the check and builds must give lumps that hold together, and the
// same bytes (or the same refusal) whether the side codes come from a table
// or from the sector boxes, the latter with or without the far blocks.
void RunBuilderCase(const uint8_t* data, size_t size);

// The TEXTMAP reader on arbitrary text. It either refuses it, naming a
// line and column within the text, or gives a map whose references all
// hold and which reads back the same once printed, plainly or in the
// unusual spellings. A small map that reads is then run as a level in a
// file of its own: loaded, built and written, its ZNODES must read back on
// their own and every real seg must lie on its linedef's exact line.
void RunTextMapCase(const uint8_t* data, size_t size);

// The input of RunBuilderCase that stands for a level's lumps.
fixture::Bytes BuilderInput(const fixture::LevelLumps& lumps);

} // namespace fuzz
