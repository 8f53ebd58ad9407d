// The chain of open archives, searched by lump name from the one added last.
#pragma once

#include <optional>

#include "wad/archive.h"

namespace quorbit {

struct LumpLocation {
    WadArchive* archive = nullptr;
    const WadDirEntry* entry = nullptr;
};

class WadChain {
public:
    WadChain() = default;
    ~WadChain();
    WadChain(const WadChain&) = delete;
    WadChain& operator=(const WadChain&) = delete;

    // Puts the archive at the head; the chain owns it from then on.
    void AddArchive(WadArchive* archive);
    // Where the first archive holding `name` has it; none when no archive
    // does.
    std::optional<LumpLocation> FindLump(const char* name) const;
    // Unlinks the archive; ownership goes back to the caller.
    void RemoveArchive(WadArchive* archive);
    bool Contains(const WadArchive* archive) const;
    // Destroys every archive of the chain.
    void Clear();

private:
    struct Node {
        WadArchive* archive;
        Node* next;
    };
    Node* head = nullptr;
};

} // namespace quorbit
