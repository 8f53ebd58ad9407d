// One WAD file opened for reading: header, directory, lump lookup and reads,
// lump replacement and rewriting of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "wad/file_hooks.h"
#include "wad/wad_format.h"

namespace quorbit {

class ArchiveSave;
// Ends a save that was begun (save.cpp knows what it holds).
struct ArchiveSaveEnd {
    void operator()(ArchiveSave* save) const;
};

class WadArchive {
public:
    // `typedName`: the file name as the user wrote it, before upper-casing;
    // it decides between files whose names differ only in letter case.
    // A symbolic link is followed once, here: the file it names now is the
    // one read and rewritten, wherever the link points later. With
    // `lockForRun` the file's advisory lock is taken before anything is read
    // and held while the archive lives, so a second run on the same file
    // waits for this one and then reads its result. `hooks` (nullptr: none)
    // hears of the file's lock and the save's moments; it must outlive the
    // archive.
    explicit WadArchive(const char* fileName, const char* typedName = nullptr, bool lockForRun = false,
                        WadFileHooks* hooks = nullptr);
    ~WadArchive();
    WadArchive(const WadArchive&) = delete;
    WadArchive& operator=(const WadArchive&) = delete;

    // True once the magic was accepted and the directory loaded.
    bool IsValid() const { return valid; }
    // Why the file could not be used, as a phrase for the user ("no such
    // file", "not a WAD file: ..."); empty when it is valid.
    const std::string& OpenFault() const { return openFault; }
    const char* Name() const { return name.c_str(); }
    // The file actually opened: the name resolved on the file system.
    const std::string& Path() const { return path; }
    const WadHeader& Header() const { return header; }
    uint32_t LumpCount() const { return header.lumpCount; }
    const WadDirEntry* Directory() const { return directory.data(); }

    // First entry named `name` (8 significant characters, exact case) at
    // positions [first, stop); nullptr for first means 0, for stop the end.
    const WadDirEntry* FindEntry(const char* name, const WadDirEntry* first = nullptr,
                                 const WadDirEntry* stop = nullptr) const;

    // True when the entry's bytes lie wholly within the file.
    bool EntryInFile(const WadDirEntry* entry) const;
    // True when a read gives the entry's own bytes, none of them made up:
    // pending bytes, or stored ones wholly within the file.
    bool EntryWhole(const WadDirEntry* entry) const;

    // A fresh buffer with the entry's bytes; nullptr (size 0) for no entry.
    // Bytes past the end of the file read as zeros; an entry larger than the
    // whole file gives nullptr. An entry with pending bytes gives a copy of
    // those. Throws std::bad_alloc when memory does not suffice for it, so
    // that a level is not taken for one without the lump.
    LumpBuffer ReadLump(const WadDirEntry* entry, uint32_t* size = nullptr);
    LumpBuffer ReadNamedLump(const char* name, uint32_t* size, const WadDirEntry* first = nullptr,
                             const WadDirEntry* stop = nullptr);

    // Offers new bytes for an entry; the archive always takes them over.
    // True when they were recorded, false when they equal the stored lump or
    // there is no entry.
    bool ReplaceLump(const WadDirEntry* entry, uint32_t size, LumpBuffer bytes);

    // A place in a rearranged stretch of the directory: the entry now at
    // position `from`, or with kNewEntry a new empty entry called `name`.
    struct EntryPlace {
        uint32_t from;
        char name[8];
    };
    static constexpr uint32_t kNewEntry = UINT32_MAX;
    // Lays out the entries at positions [first, first + count) anew, in the
    // order of `places`, which names each of them exactly once and may add new
    // ones. Entries keep their bytes, pending or stored. All or nothing: false
    // (the directory as it was) for a plan that is not such a permutation.
    // Pointers to entries are void afterwards. True when anything moved or was
    // added; the next save then writes the file.
    bool RearrangeEntries(uint32_t first, uint32_t count, const std::vector<EntryPlace>& places);
    // Takes the entries at positions [first, first + count) out of the
    // directory, their bytes with them. Pointers to entries are void
    // afterwards. True when any entry went.
    bool DropEntries(uint32_t first, uint32_t count);

    // Rewrites the file with the recorded bytes. nullptr means the archive's
    // own name (so does the same name in other letter case, or any name of
    // the same file). 0 on success or when there is nothing to do; otherwise
    // the target file is untouched and the pending bytes stay recorded.
    // A file another program changed since it was opened is never
    // overwritten, nor one that may not be written (SaveRefusal says which).
    // After saving under another name the archive reads that file and takes
    // its name.
    int Save(const char* fileName = nullptr);
    // The same, written to exactly `path` (no case-blind lookup) even when
    // nothing is pending, for a caller that named the file it wants.
    int SaveAs(const std::string& path);
    // The same save started early, for a run that still changes some
    // entries: BeginSave or BeginSaveAs takes what Save or SaveAs takes,
    // SaveThrough and SaveAllBut write the entries whose bytes are final
    // into the new file, and FinishSave writes the rest and gives what Save
    // would. Each entry's bytes go in once, wherever the file has got to:
    // the directory keeps its order and says where they are. Nothing is
    // written before anything changed. Without FinishSave (AbandonSave, or
    // the archive's end) the target stays as it was. An entry written early
    // that changes or goes afterwards fails the save at its end: what was
    // written is then no longer the file's.
    // With `releaseWritten`, the recorded bytes of an entry are dropped once
    // they are in the new file, for a caller that never saves again: after a
    // failure they are lost, and those entries read as stored.
    void BeginSave(const char* fileName = nullptr, bool releaseWritten = false);
    void BeginSaveAs(const std::string& path, bool releaseWritten = false);
    // After BeginSave or BeginSaveAs: false, with SaveFault and SaveRefusal
    // set, when the target or its folder already rules the save out (no
    // folder, a directory, a read-only file). Writes nothing.
    bool SaveTargetUsable();
    // The entries before `stop` (nullptr: every entry) not yet written.
    void SaveThrough(const WadDirEntry* stop);
    // Every entry not yet written but those at the positions `held`
    // (ascending), which may still change.
    void SaveAllBut(const std::vector<uint32_t>& held);
    // These two give the stored lumps they write their place in the new
    // file and copy their bytes later: here, about `bytes` of them at a
    // time, for a caller with time to spare (false once none is left for
    // it), or else at FinishSave.
    bool ContinueSave(uint64_t bytes);
    // Those copies are made by a thread of the save's while the caller goes
    // on, when one could be had: then ContinueSave has nothing to do. Waits
    // until every stored lump placed so far is in the new file.
    void WaitForPlacedCopies();
    int FinishSave();
    void AbandonSave();
    // Why the last Save failed, as a phrase for the user; empty after a
    // success.
    const std::string& SaveFault() const { return saveFault; }
    Refusal SaveRefusal() const { return saveRefusal; }
    // Whether the last Save failed for want of memory, and how much the
    // failed allocation asked for (0: unknown).
    bool SaveOutOfMemory() const { return saveMemoryShort; }
    size_t SaveMemoryAsked() const { return saveMemoryAsked; }
    // Warnings of the last Save for the user (attributes not kept, other hard
    // links left on the old contents); the save itself went through.
    const std::vector<std::string>& SaveNotes() const { return saveNotes; }

private:
    // The directory position `entry` points at; false for a pointer that
    // cannot be one of this directory (it may still lie past the end).
    bool PositionOf(const WadDirEntry* entry, uint64_t& position) const;
    bool IsOwnEntry(const WadDirEntry* entry, uint64_t& position) const;
    bool IsOwnName(const char* fileName) const;
    // Opens the file, checks the header and reads the directory.
    void Load();
    // Seek and read, each reporting its failure; true when all n bytes came.
    bool Seek(int64_t position);
    bool Read(void* buffer, size_t n);
    bool ReadAt(int64_t position, void* buffer, size_t n);
    // Whether the stored bytes of an entry wholly in the file are `bytes`.
    bool StoredBytesEqual(const WadDirEntry& entry, const uint8_t* bytes);
    // True while the file is as it was opened: the same file under the same
    // name, with the same size and times.
    bool UnchangedSinceOpen() const;
    void Reopen();
    void BeginSaveTo(const std::string& target, const char* newName, bool always);
    bool AnythingToSave() const;
    // Writes the entries before `end` not yet written, but the `heldCount`
    // positions (ascending) at `held`.
    void SaveEntries(size_t end, const uint32_t* held, size_t heldCount);

    friend class ArchiveSave;

    std::string name; // as given: reports and the own-name test use it
    std::string path; // the file actually opened (name resolved)
    bool valid = false;
    WadHeader header{};
    std::vector<WadDirEntry> directory;
    // Per directory position, the bytes a save writes instead of the stored
    // ones; always handed over, so always owned.
    std::vector<LumpBuffer> pending;
    // Entries were moved or added since the last save.
    bool rearranged = false;
    // While a save is under way, per directory position, where the entry's
    // bytes stand in the new file; kNotSaved until they are written. Moves
    // with the entries, as `pending` does.
    static constexpr int32_t kNotSaved = -1;
    std::vector<int32_t> savedAt;
    InputFile file;
    // The file replaced by the last save, closing.
    RetiredFile replaced;
    FileIdentity identity; // the file as opened
    bool lockForRun = false;
    WadFileHooks* hooks = nullptr;
    int64_t fileSize = 0;
    std::string saveFault;
    std::string openFault;
    Refusal saveRefusal = Refusal::None;
    bool saveMemoryShort = false;
    size_t saveMemoryAsked = 0;
    std::vector<std::string> saveNotes;
    // The save begun and not yet finished.
    struct PlannedSave {
        bool active = false;
        std::string target;  // the file replaced, links followed; empty: they loop
        std::string newName; // the archive's name afterwards
        bool own = true;     // the target is the archive's own file
        bool always = false; // written even when nothing changed
        bool outOfMemory = false;
        size_t memoryAsked = 0;
        bool releaseWritten = false;
    };
    PlannedSave plannedSave;
    std::unique_ptr<ArchiveSave, ArchiveSaveEnd> streamed;
};

// The archive's error-report hook; it shows nothing.
void ReportWadError(const char* format, const char* fileName);

} // namespace quorbit
