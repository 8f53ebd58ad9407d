// The chain of open archives, searched by lump name from the newest.
#include "wad/chain.h"

namespace quorbit {

// Keeps a singly linked list whose nodes own their archives. New ones go in front, so a lookup
// stops at the newest archive with the name and hides older lumps of that name. Destruction runs
// Clear.
WadChain::~WadChain() { Clear(); }

void WadChain::AddArchive(WadArchive* archive) { head = new Node{archive, head}; }

std::optional<LumpLocation> WadChain::FindLump(const char* name) const {
    for (const Node* node = head; node; node = node->next)
        if (const WadDirEntry* entry = node->archive->FindEntry(name)) return LumpLocation{node->archive, entry};
    return std::nullopt;
}

void WadChain::RemoveArchive(WadArchive* archive) {
    // Walking the links instead of the nodes lets the head be unlinked like any other; an archive
    // not found changes nothing.
    for (Node** link = &head; *link; link = &(*link)->next) {
        if ((*link)->archive == archive) {
            Node* node = *link;
            *link = node->next;
            delete node;
            return;
        }
    }
}

bool WadChain::Contains(const WadArchive* archive) const {
    for (const Node* node = head; node; node = node->next)
        if (node->archive == archive) return true;
    return false;
}

void WadChain::Clear() {
    while (head) {
        Node* node = head;
        // Read before the node is deleted.
        head = node->next;
        delete node->archive;
        delete node;
    }
}

} // namespace quorbit
