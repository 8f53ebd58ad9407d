// The node builder's entry points, as seen by the driver and the level update.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "level/level.h"
#include "wad/wad_format.h"

// A level that cannot be represented in the 16-bit record fields; the level is
// left unchanged and the run goes on.
class BuildRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rebuilds the level's BSP; the results stay in the builder until exported.
void BuildNodes(Level& level);

// What a fatal build error does once its message is written: by default the
// process ends with status -1. A harness that must outlive the error (a
// fuzzer) puts its own handler in place; a handler that returns is followed
// by the default end all the same.
using FatalBuildHandler = void (*)();
void SetFatalBuildHandler(FatalBuildHandler handler);
[[noreturn]] void EndBuildFatally();

// Counts of the last build (16-bit signed, as the record fields).
int16_t BuiltNodeCount();
int16_t BuiltSegCount();
int16_t BuiltSubsectorCount();

// The rebuilt lumps; each may be taken once per build.
LumpBuffer ExportSegs();
LumpBuffer ExportSubsectors();
LumpBuffer ExportNodes();
// The vertex pool's storage and its count of vertices in use.
LumpBuffer TakeVertexPool(int32_t* count);
