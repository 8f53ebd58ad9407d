// Rewriting the WAD file: header, every lump from byte 12 with no gaps (in
// the order they became final), then the directory; through a temporary file
// that replaces the target only if no other program changed the file
// meanwhile.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "platform/cleanup.h"
#include "platform/heap.h"
#include "platform/worker_thread.h"
#include "wad/archive.h"

namespace quorbit {

namespace {

std::string EntryName(const WadDirEntry& entry) { return std::string(entry.name, strnlen(entry.name, 8)); }

// Stored lumps go through a buffer of this size whatever their own size, so
// a huge lump costs no more memory than a small one.
constexpr uint64_t kCopyChunk = 1 << 20;
// The most one copy placed for later reads in one go; the thread that copies
// them has a buffer of this size.
constexpr size_t kPlacedPiece = 1 << 18;

} // namespace

bool WadArchive::IsOwnName(const char* fileName) const {
    if (!fileName || SameNameIgnoringCase(fileName, name)) return true;
    std::string resolved = ResolveFileName(fileName);
    return SameNameIgnoringCase(resolved, path) || file.IsFile(resolved);
}

bool WadArchive::UnchangedSinceOpen() const {
    FileIdentity underName;
    return file.Identity() == identity && IdentityOfPath(path, underName) && underName == identity;
}

// Stored stretches given their place in the new file and copied later: by a
// thread of their own while the run goes on, and by the caller in slices of
// its spare time (all of it, when no thread could be had). The thread reads
// the old file and writes the new one by position and touches nothing else;
// it allocates only the message of a fault it meets, which it keeps for the
// save to tell. The records are taken in order, one batch at a time, by
// whoever is free.
class PlacedCopies {
public:
    PlacedCopies(const InputFile& input, const ReplacementFile& out) : input(input), out(out) {}
    ~PlacedCopies() { Stop(); }
    PlacedCopies(const PlacedCopies&) = delete;
    PlacedCopies& operator=(const PlacedCopies&) = delete;

    // `pieceSize`: the most one record holds, no more than the buffer the
    // caller copies through.
    void SetPieceSize(size_t bytes) { pieceSize = bytes; }
    // For a save that replaces the file it reads: what was copied is not
    // read again.
    void SetForgetCopied(bool forget) { forgetCopied = forget; }

    // Room for the records of `length` bytes; false without memory for them.
    bool Reserve(uint64_t length) {
        size_t pieces = static_cast<size_t>((length + pieceSize - 1) / pieceSize);
        std::lock_guard<std::mutex> lock(mutex);
        try {
            size_t needed = placed.size() + pieces;
            if (needed > placed.capacity()) placed.reserve(std::max(needed, 2 * placed.capacity()));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // After Reserve: `length` bytes from `first` on in the old file go to
    // `to` in the new one.
    void Add(const WadDirEntry& first, uint64_t length, uint64_t to) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (uint64_t at = 0; at < length;) {
                uint64_t n = std::min<uint64_t>(length - at, pieceSize);
                Placed piece{first.offset + static_cast<int64_t>(at), n, to + at, {}};
                std::memcpy(piece.name, first.name, sizeof piece.name);
                placed.push_back(piece);
                at += n;
            }
        }
        if (!tried) StartThread();
        wake.notify_one();
    }

    // Whether a thread copies them beside the caller.
    bool Threaded() const { return threaded; }

    // On the caller's thread, about `budget` bytes through `buffer`; false
    // when one failed, here or on the thread (Fault says why). `left`:
    // whether more are waiting to be taken.
    bool CopyHere(uint64_t budget, uint8_t* buffer, size_t bufferSize, bool& left) {
        std::unique_lock<std::mutex> lock(mutex);
        while (budget > 0 && Waiting() && !failed) {
            uint64_t packed = 0;
            CopyNext(lock, buffer, bufferSize, callers, packed);
            budget -= std::min(budget, packed);
        }
        left = Waiting();
        if (!left) FlushTail(lock, callers);
        return !failed;
    }

    // Copies beside the thread, through `buffer`, until everything placed so
    // far is in the new file, or one failed; false when one did (Fault says
    // why).
    bool Settle(uint8_t* buffer, size_t bufferSize) {
        bool left = false;
        if (!CopyHere(UINT64_MAX, buffer, bufferSize, left)) return false;
        std::unique_lock<std::mutex> lock(mutex);
        copied.wait(lock, [&] { return written == placed.size() || failed; });
        return !failed;
    }

    // Settle, and the thread ended.
    bool Finish(uint8_t* buffer, size_t bufferSize) {
        bool settled = Settle(buffer, bufferSize);
        Stop();
        return settled && !failed;
    }

    // The fault once one failed: a read (its cause in `why`), a write (errno
    // in `error`), or memory. Only the first is kept.
    struct Fault {
        bool reading = false;
        bool memory = false;
        int error = 0;
        std::string why;
        char name[8] = {};
    };
    const Fault& TheFault() const { return fault; }

private:
    struct Placed {
        int64_t from;
        uint64_t length;
        uint64_t to;
        char name[8];
    };
    // Stretches that lie close together in the old file are read in one go
    // and written as one, the gaps closed up.
    static constexpr int64_t kNearGap = 4096;
    static constexpr size_t kBatch = 128;
    static constexpr uint64_t kWritebackStep = 1 << 21;
    // What one copier wrote and has not yet handed to the disk: one
    // stretch of the new file.
    struct Unsynced {
        uint64_t begin = 0, end = 0;
    };

    // Under the lock: whether any record is left to take.
    bool Waiting() const { return taken < placed.size(); }

    // Under the lock: the records from `taken` on that one read takes.
    size_t Gather(Placed* batch, size_t bufferSize) const {
        size_t n = 0;
        for (size_t k = taken; k < placed.size() && n < kBatch; ++k) {
            const Placed& piece = placed[k];
            if (n > 0) {
                const Placed& before = batch[n - 1];
                int64_t gap = piece.from - (before.from + static_cast<int64_t>(before.length));
                uint64_t span = static_cast<uint64_t>(piece.from - batch[0].from) + piece.length;
                if (piece.to != before.to + before.length || gap < 0 || gap > kNearGap || span > bufferSize) break;
            }
            batch[n++] = piece;
        }
        return n;
    }

    // With the lock held, which is let go meanwhile: takes the next batch
    // and copies it. A failure is kept in `fault` (the first only).
    void CopyNext(std::unique_lock<std::mutex>& lock, uint8_t* buffer, size_t bufferSize, Unsynced& mine,
                  uint64_t& packed) {
        Placed batch[kBatch];
        const size_t n = Gather(batch, bufferSize);
        taken += n;
        lock.unlock();
        Fault met;
        bool ok = false;
        try {
            ok = CopyBatch(batch, n, buffer, packed, met, mine);
        } catch (...) {
            // Only a fault's message allocates.
            met.memory = true;
        }
        lock.lock();
        if (ok) {
            written += n;
        } else if (!failed) {
            failed = true;
            fault = std::move(met);
        }
        copied.notify_all();
    }

    bool CopyBatch(const Placed* batch, size_t n, uint8_t* buffer, uint64_t& packed, Fault& met, Unsynced& mine) {
        const Placed& last = batch[n - 1];
        size_t span = static_cast<size_t>(last.from - batch[0].from) + static_cast<size_t>(last.length);
        std::string why;
        if (!input.ReadAt(batch[0].from, buffer, span, why)) {
            met.reading = true;
            met.why = std::move(why);
            std::memcpy(met.name, batch[0].name, sizeof met.name);
            return false;
        }
        packed = 0;
        for (size_t k = 0; k < n; ++k) {
            std::memmove(buffer + packed, buffer + static_cast<size_t>(batch[k].from - batch[0].from),
                         static_cast<size_t>(batch[k].length));
            packed += batch[k].length;
        }
        met.error = out.WriteAt(batch[0].to, buffer, static_cast<size_t>(packed));
        if (met.error != 0) return false;
        if (forgetCopied) input.ForgetCached(batch[0].from, span);
        Written(batch[0].to, packed, mine);
        return true;
    }

    // `n` bytes at `to` are in the new file. The disk is asked for larger
    // stretches at a time: each request costs the copy its own block
    // allocation and submission.
    void Written(uint64_t to, uint64_t n, Unsynced& mine) const {
        if (to != mine.end) {
            if (mine.end > mine.begin) out.StartWritebackOf(mine.begin, mine.end - mine.begin);
            mine.begin = to;
        }
        mine.end = to + n;
        if (mine.end - mine.begin >= kWritebackStep) {
            out.StartWritebackOf(mine.begin, mine.end - mine.begin);
            mine.begin = mine.end;
        }
    }

    // With the lock held, let go meanwhile: nothing more to copy for now,
    // so the rest goes to the disk.
    void FlushTail(std::unique_lock<std::mutex>& lock, Unsynced& mine) const {
        if (mine.end == mine.begin) return;
        lock.unlock();
        out.StartWritebackOf(mine.begin, mine.end - mine.begin);
        mine.begin = mine.end;
        lock.lock();
    }

    void StartThread() {
        tried = true;
        buffer.reset(new (std::nothrow) uint8_t[pieceSize]);
        if (!buffer) return;
        // Started with the handled signals blocked, so they reach the main
        // thread.
        SignalHold hold;
        threaded = thread.Start([](void* self) { static_cast<PlacedCopies*>(self)->Copy(); }, this);
        if (!threaded) buffer.reset();
    }

    void Copy() {
        Unsynced mine;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (!Waiting()) FlushTail(lock, mine);
            wake.wait(lock, [&] { return stopping || (Waiting() && !failed); });
            if (stopping) return;
            uint64_t packed = 0;
            CopyNext(lock, buffer.get(), pieceSize, mine, packed);
        }
    }

    void Stop() {
        if (!threaded) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.Join();
        threaded = false;
        buffer.reset();
    }

    const InputFile& input;
    const ReplacementFile& out;
    size_t pieceSize = 1 << 18;
    bool forgetCopied = false;
    std::mutex mutex;
    std::condition_variable wake, copied;
    std::vector<Placed> placed; // under the mutex, as is all up to `callers`
    size_t taken = 0;           // the first not yet taken by a copier
    size_t written = 0;         // how many are in the new file
    bool stopping = false;
    bool failed = false;
    Fault fault;
    Unsynced callers; // the caller's own
    bool tried = false, threaded = false;
    LumpBuffer buffer; // the thread's
    WorkerThread thread;
};

// One save, step by step: the temporary file made, the file checked, the
// lumps copied in bounded chunks (those the caller says are final as it goes,
// while it still changes others; each where the new file has got to), the
// directory and header written, the file checked again and put in place.
// Every failure on the way removes the temporary file (the ReplacementFile
// does on destruction) and names its cause; after one, the save does nothing
// more.
class ArchiveSave {
public:
    ArchiveSave(WadArchive& archive, const std::string& target, bool replacesInput) : archive(archive), out(target) {
        copies.SetForgetCopied(replacesInput);
    }
    // The places recorded are of this file, which goes with the save.
    ~ArchiveSave() { std::vector<int32_t>().swap(archive.savedAt); }
    ArchiveSave(const ArchiveSave&) = delete;
    ArchiveSave& operator=(const ArchiveSave&) = delete;

    // Writes the entries before `end` not yet written, but the positions
    // `held` (ascending); the first call makes the temporary file and writes
    // the header's place. With `later`, stored lumps only get their place,
    // and CopyPlaced copies them when the caller has the time.
    bool CopyThrough(size_t end, const uint32_t* held = nullptr, size_t heldCount = 0, bool later = false) {
        if (failed) return false;
        if (!started && !Start()) return Failed();
        if (!CopyEntries(std::min(end, archive.directory.size()), held, held + heldCount, later)) return Failed();
        return true;
    }

    // Copies about `budget` bytes of the stored lumps placed for later,
    // beside the thread that copies them when there is one; false once none
    // is left for the caller (or the save failed).
    bool CopyPlaced(uint64_t budget) {
        if (failed) return false;
        bool left = false;
        // Beside a thread, through no more of the buffer than it has: the
        // rest of it is not touched.
        size_t through = copies.Threaded() ? std::min<size_t>(chunkSize, kPlacedPiece) : chunkSize;
        if (!copies.CopyHere(budget, chunk.get(), through, left)) {
            CopyFailed();
            return false;
        }
        return left;
    }

    // Every stretch placed so far copied, here or by the thread.
    bool SettlePlaced() {
        if (failed || !started) return !failed;
        return copies.Settle(chunk.get(), chunkSize) || CopyFailed();
    }

    // The rest of the entries, the directory and the header; then into place.
    bool Run() {
        if (failed) return false;
        // Every place left is filled, and the thread ended, before the file
        // is finished.
        if (started && !copies.Finish(chunk.get(), chunkSize)) return CopyFailed();
        if (!CopyThrough(archive.directory.size())) return false;
        return (Plan() && WriteDirectory() && Finish()) || Failed();
    }

    std::vector<WadDirEntry> newDirectory;
    WadHeader newHeader{};

    const std::vector<std::string>& Notes() const { return out.Notes(); }
    bool HasFailed() const { return failed; }
    // Whether the recorded bytes of any entry were dropped once written:
    // until then a save cut short may start again from nothing.
    bool ReleasedAny() const { return releasedAny; }

private:
    bool Fail(const std::string& why, Refusal refusal = Refusal::None) {
        fault = why;
        this->refusal = refusal;
        return false;
    }
    bool FailOut() { return Fail(out.Fault(), out.Refused()); }
    bool Changed() { return Fail("the file was changed by another program", Refusal::Changed); }
    // The fault becomes the archive's; nothing more is written.
    void Reached(SavePoint point) {
        if (archive.hooks) archive.hooks->ReachedSavePoint(point);
    }

    bool Failed() {
        failed = true;
        archive.saveFault = fault;
        archive.saveRefusal = refusal;
        return false;
    }

    // A placed copy failed: its fault becomes the save's.
    bool CopyFailed() {
        const PlacedCopies::Fault& met = copies.TheFault();
        if (met.memory) throw std::bad_alloc();
        if (met.reading)
            Fail("lump " + std::string(met.name, strnlen(met.name, sizeof met.name)) + " cannot be read: " + met.why);
        else
            Fail(std::string("writing the new file failed: ") + std::strerror(met.error));
        return Failed();
    }

    bool Start() {
        started = true;
        // Taken first: a save without room for it writes nothing.
        archive.savedAt.assign(archive.directory.size(), WadArchive::kNotSaved);
        if (!out.Create()) return FailOut();
        Reached(SavePoint::BeforeCopy);
        if (!archive.UnchangedSinceOpen()) return Changed();
        // The header's fields are known at the end; its place is kept.
        // The copy's buffer is taken now, so that memory running short shows
        // before any entry is written; a smaller one only costs more calls.
        chunkSize = static_cast<size_t>(kCopyChunk);
        chunk.reset(new (std::nothrow) uint8_t[chunkSize]);
        if (!chunk) {
            chunkSize /= 16;
            chunk.reset(new uint8_t[chunkSize]);
        }
        copies.SetPieceSize(std::min<size_t>(chunkSize, kPlacedPiece));
        WadHeader placeholder{};
        if (!out.Write(&placeholder, sizeof placeholder)) return FailOut();
        position = sizeof(WadHeader);
        return true;
    }

    // Whether entry i is to be written now: not yet written, and not held
    // (`held` is moved past the positions before i).
    bool Wanted(size_t i, const uint32_t*& held, const uint32_t* heldEnd) const {
        while (held != heldEnd && *held < i) ++held;
        return archive.savedAt[i] == WadArchive::kNotSaved && (held == heldEnd || *held != i);
    }

    bool CopyEntries(size_t end, const uint32_t* held, const uint32_t* heldEnd, bool later) {
        const std::vector<WadDirEntry>& directory = archive.directory;
        std::vector<int32_t>& savedAt = archive.savedAt;
        for (size_t i = 0; i < end;) {
            if (!Wanted(i, held, heldEnd)) {
                ++i;
                continue;
            }
            const WadDirEntry& entry = directory[i];
            if (!Room(entry.size)) return false;
            if (archive.pending[i]) {
                if (!out.Write(archive.pending[i].get(), entry.size)) return FailOut();
                // Once in the new file, the bytes are needed no more by a
                // caller that will not save again should this save fail.
                if (archive.plannedSave.releaseWritten) {
                    archive.pending[i].reset();
                    releasedAny = true;
                }
                savedAt[i] = static_cast<int32_t>(position);
                position += entry.size;
                ++i;
                continue;
            }
            if (entry.size == 0) {
                savedAt[i++] = static_cast<int32_t>(position);
                continue;
            }
            // Zeros in place of a lump that cannot be read would corrupt the
            // user's file for good.
            if (!archive.EntryInFile(&entry)) {
                ReportWadError("WAD: error during reading (%s)", archive.name.c_str());
                return Fail("lump " + EntryName(entry) + " (entry " + std::to_string(i) +
                            ") passes the end of the file");
            }
            // Stored lumps that follow each other in the old file as in the
            // directory are one stretch of bytes to copy.
            uint64_t length = entry.size;
            savedAt[i] = static_cast<int32_t>(position);
            size_t more = i + 1;
            for (; more < end && !archive.pending[more] && Wanted(more, held, heldEnd); ++more) {
                const WadDirEntry& following = directory[more];
                if (following.size != 0) {
                    bool follows = static_cast<int64_t>(following.offset) ==
                                   static_cast<int64_t>(entry.offset) + static_cast<int64_t>(length);
                    if (!follows || !archive.EntryInFile(&following) || !Room(length + following.size)) break;
                }
                savedAt[more] = static_cast<int32_t>(position + length);
                length += following.size;
            }
            if (!later || !PlaceStored(entry, length)) {
                if (!CopyStored(entry.offset, length, entry)) return false;
            }
            position += length;
            i = more;
        }
        return true;
    }

    // Offsets on disk are signed 32-bit: a larger file cannot be described.
    bool Room(uint64_t bytes) {
        if (position + bytes <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return true;
        ReportWadError("WAD: file too large to save (%s)", archive.name.c_str());
        return Fail("the rewritten file would pass the 2 GiB a WAD file can describe");
    }

    // The new offsets: where each entry's bytes were written.
    bool Plan() {
        newHeader = archive.header;
        newDirectory = archive.directory;
        uint64_t at = sizeof(WadHeader);
        for (size_t i = 0; i < newDirectory.size(); ++i) {
            newDirectory[i].offset = archive.savedAt[i];
            at += newDirectory[i].size;
        }
        // The entries copied early were final, as the caller promised: the
        // directory's sizes add up to what was written, with no bytes of an
        // entry that changed or went since.
        if (at != position) return Fail("the directory changed under entries already written");
        newHeader.directoryOffset = static_cast<int32_t>(position);
        return true;
    }

    bool WriteDirectory() {
        if (!out.Write(newDirectory.data(), newDirectory.size() * sizeof(WadDirEntry))) return FailOut();
        if (!out.Rewrite(0, &newHeader, sizeof newHeader)) return FailOut();
        return true;
    }

    // Keeps the place of a stored stretch in the new file, to be copied
    // later; false (nothing kept) without memory for the record.
    bool PlaceStored(const WadDirEntry& first, uint64_t length) {
        if (!copies.Reserve(length)) return false;
        if (!out.Skip(length)) return FailOut();
        copies.Add(first, length, position);
        return true;
    }

    bool CopyStored(int64_t from, uint64_t length, const WadDirEntry& first) {
        std::string why;
        while (length > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, chunkSize));
            if (!archive.file.ReadAt(from, chunk.get(), n, why))
                return Fail("lump " + EntryName(first) + " cannot be read: " + why);
            if (!out.Write(chunk.get(), n)) return FailOut();
            from += static_cast<int64_t>(n);
            length -= n;
        }
        return true;
    }

    bool Finish() {
        if (!out.Finish()) return FailOut();
        // What was copied is what the file held only if it still holds it.
        Reached(SavePoint::BeforeRename);
        if (!archive.UnchangedSinceOpen()) return Changed();
        return out.PutInPlace() || FailOut();
    }

    WadArchive& archive;
    ReplacementFile out;
    LumpBuffer chunk;
    // After `out`, so it ends first, its thread with it.
    PlacedCopies copies{archive.file, out};
    size_t chunkSize = 0;
    bool started = false;
    bool failed = false;
    bool releasedAny = false;
    uint64_t position = 0; // bytes written so far
    std::string fault;
    Refusal refusal = Refusal::None;
};

void ArchiveSaveEnd::operator()(ArchiveSave* save) const { delete save; }

void WadArchive::Reopen() {
    // The new file is locked before the old one's lock goes, so that a run
    // waiting for this one reads the result only once this one is done.
    InputFile fresh;
    if (!fresh.Open(path)) {
        ReportWadError("error opening \"%s\"", name.c_str());
        file.Close();
        identity = {};
        fileSize = 0;
        return;
    }
    if (lockForRun) fresh.TryLock();
    InputFile old = std::move(file);
    file = std::move(fresh);
    replaced.Close(std::move(old));
    identity = file.Identity();
    fileSize = identity.size;
}

int WadArchive::Save(const char* fileName) {
    BeginSave(fileName);
    return FinishSave();
}

int WadArchive::SaveAs(const std::string& target) {
    BeginSaveAs(target);
    return FinishSave();
}

void WadArchive::BeginSave(const char* fileName, bool releaseWritten) {
    BeginSaveTo({}, fileName, false);
    plannedSave.releaseWritten = releaseWritten;
    if (!valid) return;
    bool own = IsOwnName(fileName);
    // Links in another name are followed now, as the own name's were at open.
    plannedSave.target = own ? path : FollowLinks(ResolveFileName(fileName));
    plannedSave.own = own;
}

void WadArchive::BeginSaveAs(const std::string& target, bool releaseWritten) {
    BeginSaveTo({}, target.c_str(), true);
    plannedSave.releaseWritten = releaseWritten;
    if (!valid) return;
    // Another hard link of the input is another name: it gets the result,
    // and the input's own name keeps what it held.
    bool own = file.IsFile(target) && SameEntry(target, path);
    plannedSave.target = own ? path : FollowLinks(target);
    plannedSave.own = own;
}

void WadArchive::BeginSaveTo(const std::string& target, const char* newName, bool always) {
    saveFault.clear();
    saveRefusal = Refusal::None;
    saveMemoryShort = false;
    saveMemoryAsked = 0;
    saveNotes.clear();
    streamed.reset();
    plannedSave = {};
    plannedSave.active = true;
    plannedSave.target = target;
    plannedSave.newName = newName ? newName : name;
    plannedSave.always = always;
}

bool WadArchive::SaveTargetUsable() {
    if (!plannedSave.active || !valid) return true;
    ReplacementFile probe(plannedSave.target);
    if (probe.Check()) return true;
    saveFault = probe.Fault();
    saveRefusal = probe.Refused();
    return false;
}

bool WadArchive::AnythingToSave() const {
    bool anyPending = std::any_of(pending.begin(), pending.end(), [](const LumpBuffer& b) { return b != nullptr; });
    return !plannedSave.own || anyPending || rearranged || plannedSave.always;
}

void WadArchive::SaveThrough(const WadDirEntry* stop) {
    uint64_t end = directory.size();
    if (stop && !PositionOf(stop, end)) return;
    SaveEntries(static_cast<size_t>(std::min<uint64_t>(end, directory.size())), nullptr, 0);
}

void WadArchive::SaveAllBut(const std::vector<uint32_t>& held) {
    SaveEntries(directory.size(), held.data(), held.size());
}

void WadArchive::SaveEntries(size_t end, const uint32_t* held, size_t heldCount) {
    if (!plannedSave.active || !valid || plannedSave.target.empty() || plannedSave.outOfMemory) return;
    // Nothing is written until something changed: a run that changes
    // nothing writes nothing.
    if (!streamed && !AnythingToSave()) return;
    ForgetRefusedAllocation();
    try {
        if (!streamed) streamed.reset(new ArchiveSave(*this, plannedSave.target, plannedSave.own));
        streamed->CopyThrough(end, held, heldCount, true);
    } catch (const std::bad_alloc&) {
        // While every entry's bytes are still at hand the save may start
        // again later (the levels built beside it may be holding the memory);
        // after that it fails when it ends.
        if (streamed && streamed->ReleasedAny()) {
            plannedSave.outOfMemory = true;
            plannedSave.memoryAsked = RefusedAllocationBytes();
        }
        streamed.reset();
    }
}

bool WadArchive::ContinueSave(uint64_t bytes) {
    if (!streamed || plannedSave.outOfMemory) return false;
    ForgetRefusedAllocation();
    try {
        return streamed->CopyPlaced(bytes);
    } catch (const std::bad_alloc&) {
        // Only a fault's message allocates here: the end of the save meets
        // the fault again and tells it.
        return false;
    }
}

void WadArchive::WaitForPlacedCopies() {
    if (!streamed) return;
    ForgetRefusedAllocation();
    try {
        streamed->SettlePlaced();
    } catch (const std::bad_alloc&) {
        // The end of the save meets the fault again and tells it.
    }
}

int WadArchive::FinishSave() {
    bool anything = AnythingToSave();
    PlannedSave plan = std::move(plannedSave);
    plannedSave = {};
    std::unique_ptr<ArchiveSave, ArchiveSaveEnd> save = std::move(streamed);
    if (!valid) {
        saveFault = "the file is not a valid WAD file";
        return -1;
    }
    if (!save && !anything && !plan.outOfMemory) return 0;
    if (plan.target.empty()) {
        saveFault = "the file's links go round in a loop";
        return -1;
    }

    ForgetRefusedAllocation();
    try {
        if (plan.outOfMemory) throw std::bad_alloc();
        if (!save) save.reset(new ArchiveSave(*this, plan.target, plan.own));
        if (!save->Run()) {
            ReportWadError("WAD: error saving (%s)", name.c_str());
            return -1;
        }
        saveNotes = save->Notes();
        directory = std::move(save->newDirectory);
        header = save->newHeader;
    } catch (const std::bad_alloc&) {
        ReportWadError("WAD: out of memory (%s)", name.c_str());
        saveMemoryShort = true;
        saveMemoryAsked = plan.outOfMemory ? plan.memoryAsked : RefusedAllocationBytes();
        saveRefusal = Refusal::None;
        // Short enough to need no allocation.
        saveFault = "out of memory";
        return -1;
    }
    save.reset();

    for (LumpBuffer& bytes : pending) bytes.reset();
    rearranged = false;
    if (!plan.own) {
        name = plan.newName;
        path = plan.target;
    }
    Reopen();
    return 0;
}

void WadArchive::AbandonSave() {
    streamed.reset();
    plannedSave = {};
}

} // namespace quorbit
