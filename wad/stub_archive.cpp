// STUB: replaced by the WAD archive.
#include "wad/archive.h"
#include "wad/chain.h"

// Answers every lookup and read with nothing found and changes no archive data, while the chain
// still keeps a real linked list that owns its archives.
WadArchive::WadArchive(const char* fileName) : name(fileName) {}
WadArchive::~WadArchive() = default;
const WadDirEntry* WadArchive::FindEntry(const char*, const WadDirEntry*, const WadDirEntry*) const { return nullptr; }
LumpBuffer WadArchive::ReadLump(const WadDirEntry*, uint32_t* size) { if (size) *size = 0; return nullptr; }
// Here size must be non-null, unlike in ReadLump.
LumpBuffer WadArchive::ReadNamedLump(const char*, uint32_t* size, const WadDirEntry*, const WadDirEntry*) { *size = 0; return nullptr; }
bool WadArchive::ReplaceLump(const WadDirEntry*, uint32_t, LumpBuffer) { return false; }
int WadArchive::Save(const char*) { return 0; }
void ReportWadError(const char*, const char*) {}
WadChain::~WadChain() { Clear(); }
// The chain takes ownership, so pass a heap-allocated archive, and only once, or Clear deletes it
// twice.
void WadChain::AddArchive(WadArchive* archive) { head = new Node{archive, head}; }
const LumpLocation* WadChain::FindLump(const char*) const { return nullptr; }
void WadChain::RemoveArchive(WadArchive*) {}
bool WadChain::Contains(const WadArchive*) const { return false; }
// Advances head before freeing the node, and leaves it null, so repeated calls are harmless.
void WadChain::Clear() { while (head) { Node* n = head; head = n->next; delete n->archive; delete n; } }
