// STUB: replaced by the node builder.
#include "nodes/node_builder.h"

void BuildNodes(Level&) {}
void Level::CompactVertices() {}
int16_t BuiltNodeCount() { return 0; }
int16_t BuiltSegCount() { return 0; }
int16_t BuiltSubsectorCount() { return 0; }
// A zero-length array new still yields a non-null pointer, but no byte behind it may be read; the
// zero counts above agree with that.
LumpBuffer ExportSegs() { return LumpBuffer(new uint8_t[0]); }
LumpBuffer ExportSubsectors() { return LumpBuffer(new uint8_t[0]); }
LumpBuffer ExportNodes() { return LumpBuffer(new uint8_t[0]); }
// The count is written unconditionally, so the pointer must not be null.
LumpBuffer TakeVertexPool(int32_t* count) {
    *count = 0;
    return LumpBuffer(new uint8_t[0]);
}
