// Levels built side by side on worker threads, reported in file order just as a run in turn reports them.
#include "driver/parallel_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/console_print.h"
#include "driver/exit_status.h"
#include "driver/progress.h"
#include "level/level.h"
#include "level/level_finder.h"
#include "nodes/build_progress.h"
#include "platform/cleanup.h"
#include "platform/heap.h"
#include "platform/worker_thread.h"

namespace quorbit {

namespace {

// How often the progress of the level waited for is played; the progress
// line draws it at its own pace.
constexpr std::chrono::milliseconds kPlayPeriod{20};

// The progress of a level built off screen, recorded as the builder reports
// it; its turn plays it on the progress line, which then shows what a build
// in turn would have drawn. Recorded by a worker, played by the reporting
// thread.
class RecordedProgress : public BuildProgress {
public:
    void ShowStatus(const char* text) override {
        local += kStatus;
        local += text;
        local += '\0';
        Publish();
    }
    void TrailRight() override { Add(kRight); }
    void TrailLeft() override { Add(kLeft); }
    void TrailBack() override { Add(kBack); }
    void TrailDone() override { Add(kDone); }
    void TrailSpin() override { Add(kSpin); }

    // Hands what was recorded to the reporting thread. Without memory for
    // it, what was recorded is dropped: the display misses a few moves.
    void Publish() noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            shared += local;
        } catch (const std::bad_alloc&) {}
        local.clear();
    }

    // Forgets what was recorded, for a level built again from the start.
    void Clear() noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        local.clear();
        shared.clear();
    }

    // Plays what was published since the last call on the progress line.
    void Play() {
        std::string fresh;
        {
            std::lock_guard<std::mutex> lock(mutex);
            fresh.swap(shared);
        }
        // Thousands of moves a level, for nothing off a terminal.
        if (!ProgressLineDrawn()) return;
        for (size_t at = 0; at < fresh.size(); ++at) {
            switch (fresh[at]) {
            case kStatus: {
                const char* text = fresh.c_str() + at + 1;
                quorbit::ShowStatus(text);
                at += std::strlen(text) + 1;
                break;
            }
            case kRight:
                quorbit::TrailRight();
                break;
            case kLeft:
                quorbit::TrailLeft();
                break;
            case kBack:
                quorbit::TrailBack();
                break;
            case kDone:
                quorbit::TrailDone();
                break;
            default:
                quorbit::TrailSpin();
                break;
            }
        }
    }

private:
    static constexpr char kStatus = 'S', kRight = 'R', kLeft = 'L', kBack = 'B', kDone = 'D', kSpin = 'P';
    // Published in batches: the trail moves thousands of times a level.
    static constexpr size_t kBatch = 512;

    void Add(char event) {
        local += event;
        if (local.size() >= kBatch) Publish();
    }

    std::string local; // the worker's alone
    std::mutex mutex;
    std::string shared; // under the mutex
};

struct LevelJob {
    explicit LevelJob(LevelStep from) : step(std::move(from)) {}
    LevelStep step;
    RecordedProgress progress;
    BuiltLevel built;
    // Guarded by the pool's mutex.
    bool started = false, done = false;
};

// Worker threads, each with a builder kept from one level to the next,
// taking the jobs in the order given. Threads are started as jobs need them.
class BuildPool {
public:
    BuildPool(int workers, const NodeOutputOptions& format, bool keepNodes, CountHelpers* helpers)
        : limit(workers), format(format), keepNodes(keepNodes), helpers(helpers) {
        // Room for every thread now: a started thread is always kept.
        try {
            threads.reset(new WorkerThread[static_cast<size_t>(std::max(workers, 1))]);
            room = static_cast<size_t>(std::max(workers, 1));
        } catch (const std::bad_alloc&) {
            room = 0;
        }
    }
    ~BuildPool() { Close(); }
    BuildPool(const BuildPool&) = delete;
    BuildPool& operator=(const BuildPool&) = delete;

    void Submit(LevelJob* job) {
        std::unique_lock<std::mutex> lock(mutex);
        try {
            queue.push_back(job);
        } catch (const std::bad_alloc&) {
            lock.unlock();
            RunInline(job);
            return;
        }
        if (idle < queue.size() && running < std::min(room, static_cast<size_t>(limit))) {
            // A worker starts with the handled signals blocked, as they
            // are here, so they always reach the main thread and wait
            // out its SignalHold sections (a temporary file named but
            // not yet recorded for removal, a rename under way).
            SignalHold hold;
            if (threads[running].Start([](void* pool) { static_cast<BuildPool*>(pool)->Work(); }, this)) ++running;
        }
        // Fewer threads do the same work; with none, this one does it.
        if (running == 0) {
            queue.pop_back();
            lock.unlock();
            RunInline(job);
            return;
        }
        work.notify_one();
    }

    // Takes back the jobs no worker has started, but `keep`. Allocates
    // nothing: the pool's end calls it.
    void CancelWaiting(const LevelJob* keep = nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const LevelJob* job) { return job != keep; }),
                    queue.end());
    }

    // Takes back the jobs no worker has started, lets the builds under way
    // end and stops the threads, so that what they held (builders, stacks)
    // is free; later jobs start at most half as many threads again.
    void Release() {
        CancelWaiting();
        size_t had = running;
        Close();
        std::lock_guard<std::mutex> lock(mutex);
        closing = false;
        limit = std::max<int>(1, static_cast<int>(had / 2));
    }

    // Workers that would take a job at once, idle or not started yet, less
    // the jobs already waiting for one.
    int FreeWorkers() {
        std::lock_guard<std::mutex> lock(mutex);
        size_t most = std::min(room, static_cast<size_t>(limit));
        size_t taken = building + queue.size();
        return most > taken ? static_cast<int>(most - taken) : 0;
    }

    bool IsStarted(const LevelJob& job) {
        std::lock_guard<std::mutex> lock(mutex);
        return job.started;
    }

    // True once the job is done; waits at most `timeout` for it.
    bool WaitFor(const LevelJob& job, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return finished.wait_for(lock, timeout, [&] { return job.done; });
    }

    // Lets the builds under way end and stops the threads.
    void Close() {
        CancelWaiting();
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        work.notify_all();
        for (size_t i = 0; i < running; ++i) threads[i].Join();
        running = 0;
    }

private:
    void Work() {
        std::optional<NodeBuilder> builder;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (queue.empty() && builder) {
                // Nothing waiting: the scratch of the last level goes back
                // now, not when the run ends, so idle workers do not add up
                // at the peak.
                lock.unlock();
                builder.reset();
                lock.lock();
            }
            ++idle;
            work.wait(lock, [&] { return closing || !queue.empty(); });
            --idle;
            if (queue.empty()) return;
            LevelJob* job = queue.front();
            queue.pop_front();
            job->started = true;
            ++building;
            lock.unlock();
            BuiltLevel built;
            try {
                if (!builder) builder.emplace();
            } catch (const std::bad_alloc&) {
                built.result = BuiltLevel::Result::Refused;
                built.outOfMemory = true;
                built.memoryAsked = RefusedAllocationBytes();
            }
            if (builder) {
                builder->SetProgress(job->progress);
                builder->SetCountHelpers(helpers);
                // While it builds, this worker's processor is not the helpers'.
                if (helpers) helpers->BuilderStarted();
                built = BuildTurn(*builder, *job->step.level, job->step.polyobjects.containers, format, keepNodes);
                if (helpers) helpers->BuilderDone();
            }
            job->progress.Publish();
            lock.lock();
            job->built = std::move(built);
            job->done = true;
            --building;
            finished.notify_all();
        }
    }

    void RunInline(LevelJob* job) {
        BuiltLevel built = BuildTurnAfresh(*job->step.level, job->step.polyobjects.containers, format, job->progress,
                                           helpers, keepNodes);
        job->progress.Publish();
        std::lock_guard<std::mutex> lock(mutex);
        job->started = true;
        job->built = std::move(built);
        job->done = true;
    }

    int limit; // threads at most
    const NodeOutputOptions format;
    const bool keepNodes;
    CountHelpers* const helpers;
    std::mutex mutex;
    std::condition_variable work, finished;
    std::deque<LevelJob*> queue;
    size_t idle = 0;
    size_t building = 0; // jobs the workers are on
    bool closing = false;
    std::unique_ptr<WorkerThread[]> threads; // the first `running` of `room` run
    size_t room = 0, running = 0;
};

// A level of the file, in file order, with what its build is expected to
// take from the directory alone: the size of its lines' lump (LINEDEFS, or
// TEXTMAP for a level in text form).
struct PlannedLevel {
    LevelName name;
    uint64_t size = 0;
    bool loaded = false;
};

std::vector<PlannedLevel> PlanLevels(const WadArchive& archive) {
    std::vector<PlannedLevel> plan;
    for (const std::string& name : LevelNamesInOrder(archive)) {
        PlannedLevel level;
        std::memcpy(level.name.text, name.c_str(), std::min<size_t>(name.size(), 8));
        const WadDirEntry* marker = FindLevelMarker(archive, name);
        const WadDirEntry* end = archive.Directory() + archive.LumpCount();
        for (const WadDirEntry* entry = marker ? marker + 1 : end; entry != end && !IsMapMarker(archive, entry);
             ++entry) {
            if (std::strncmp(entry->name, "LINEDEFS", 8) == 0 || std::strncmp(entry->name, "TEXTMAP", 8) == 0) {
                level.size = entry->size;
                break;
            }
        }
        plan.push_back(level);
    }
    return plan;
}

} // namespace

namespace {

// One parallel run: the levels loaded ahead of their turn, the workers
// building them, and the turns reported in file order.
class ParallelRun {
public:
    ParallelRun(int jobs, LevelSource& source, WadArchive& archive, const RunSetting& setting, RunTotals& totals,
                const std::function<void(const LevelName&)>& afterTurn, const std::function<bool()>& whileWaiting)
        : jobs(jobs),
          source(source),
          archive(archive),
          setting(setting),
          totals(totals),
          afterTurn(afterTurn),
          whileWaiting(whileWaiting),
          pool(jobs, setting.format, setting.update.keepNodes, setting.countHelpers),
          window(static_cast<size_t>(jobs) + 2),
          aloneNow([this] { AloneNow(); }) {
        try {
            plan = PlanLevels(archive);
        } catch (const std::bad_alloc&) {
            // Then the levels are loaded in file order only.
        }
    }

    LoopEnd Run();

private:
    enum class Turn { Next, Stop, End };
    Turn UnbuiltTurn(LevelJob& job);
    Turn BuiltTurn(LevelJob& job);
    void Unload();
    void DropEarly();
    void Resume(size_t first);
    void StartLargest(bool past);
    void LoadAhead(bool past = false);
    // Takes the level the source names next, loaded early or now, into `ahead`.
    void TakeNext();
    void Stop();
    void AloneNow();

    const int jobs;
    LevelSource& source;
    WadArchive& archive;
    const RunSetting& setting;
    RunTotals& totals;
    const std::function<void(const LevelName&)>& afterTurn;
    const std::function<bool()>& whileWaiting;
    // Loaded ahead, in file order: the level whose turn it is, one for each
    // worker and a little more. Each loaded or finished level holds memory
    // until its turn, so no more than that.
    std::deque<std::unique_ptr<LevelJob>> ahead;
    // The levels loaded together start largest first; and while workers
    // would otherwise wait, the largest levels past the window are loaded
    // and started before their turn (no more of them than jobs), so a large
    // level late in the file does not start last and hold up the end of the
    // run. Each moves into `ahead` when its turn comes near.
    std::vector<std::unique_ptr<LevelJob>> early;
    std::vector<PlannedLevel> plan;
    size_t named = 0;      // levels of the plan the source has named
    bool loadEarly = true; // off once memory ran short
    uint64_t largestLoaded = 0;
    // After the jobs, so that on any way out the workers end before the
    // jobs they build go.
    BuildPool pool;
    const size_t window;
    bool sourceDone = false;
    bool stopped = false;
    ConsoleProgress shown;
    // Whether the level whose turn it is has the run to itself.
    bool alone = false;
    // Made once: a std::function holding this is an allocation.
    const std::function<void()> aloneNow;
};

// A level that ran out of memory beside the others is tried once more
// alone: the builds under way end, the workers give their memory back, and
// this thread builds it. Then the others go on, in order, on fewer workers.
// The levels after it give back their memory too, loaded or built, and are
// loaded again afterwards: the level then has what a run in turn gives it,
// and its bytes are those of a run in turn.
void ParallelRun::Unload() {
    for (size_t i = 1; i < ahead.size(); ++i) {
        LevelStep& step = ahead[i]->step;
        if (step.kind != LevelStep::Kind::Build && !step.outOfMemory) continue;
        step.level.reset();
        step.polyobjects = {};
        step.kind = LevelStep::Kind::Fault;
        step.outOfMemory = true;
        step.memoryAsked = 0;
        ahead[i]->built = {};
        ahead[i]->started = ahead[i]->done = false;
        ahead[i]->progress.Clear();
    }
}

// The levels loaded early are dropped, to be loaded again in their turn;
// called once the workers are stopped, when memory runs short.
void ParallelRun::DropEarly() {
    for (const std::unique_ptr<LevelJob>& job : early)
        for (PlannedLevel& level : plan)
            if (std::strcmp(level.name.c_str(), job->step.name.c_str()) == 0) level.loaded = false;
    early.clear();
    loadEarly = false;
}

// From `first` on: the level whose turn it is too, unless it was built alone.
void ParallelRun::Resume(size_t first) {
    for (size_t i = first; i < ahead.size(); ++i) {
        LevelJob& later = *ahead[i];
        if (later.step.outOfMemory) source.Retry(later.step);
        if (later.step.kind == LevelStep::Kind::Build && !pool.IsStarted(later)) pool.Submit(&later);
    }
}

// Levels not yet loaded, largest first, while workers are free: of the
// window only, or past it too those larger than any loaded so far (only
// they would end the run late; the others would hold memory for nothing).
void ParallelRun::StartLargest(bool past) {
    const auto from = plan.begin() + static_cast<std::ptrdiff_t>(named);
    const size_t room = window - std::min(window, ahead.size());
    const auto to = past ? plan.end() : from + static_cast<std::ptrdiff_t>(std::min(room, plan.size() - named));
    while (loadEarly && !stopped && early.size() < static_cast<size_t>(jobs) && pool.FreeWorkers() > 0) {
        auto largest = plan.end();
        for (auto level = from; level != to; ++level)
            if (!level->loaded && (largest == plan.end() || level->size > largest->size)) largest = level;
        if (largest == plan.end()) return;
        const bool inWindow = largest < from + static_cast<std::ptrdiff_t>(std::min(room, plan.size() - named));
        if (!inWindow && largest->size <= largestLoaded) return;
        largestLoaded = std::max(largestLoaded, largest->size);
        LevelStep step = source.LoadNamed(largest->name);
        try {
            early.push_back(std::make_unique<LevelJob>(std::move(step)));
        } catch (const std::bad_alloc&) {
            // The level waits for its turn instead.
            loadEarly = false;
            return;
        }
        largest->loaded = true;
        if (early.back()->step.kind == LevelStep::Kind::Build) pool.Submit(early.back().get());
    }
}

// The levels of the window start largest first; with `past`, while the
// level whose turn it is builds, so only when this thread would wait
// anyway, the largest past the window as well.
void ParallelRun::LoadAhead(bool past) {
    StartLargest(past);
    while (!sourceDone && !stopped && ahead.size() < window) TakeNext();
}

void ParallelRun::TakeNext() {
    LevelStep step;
    std::unique_ptr<LevelJob> job;
    bool submitted = false;
    if (source.NextName(step.name)) {
        auto loaded = std::find_if(early.begin(), early.end(), [&](const std::unique_ptr<LevelJob>& e) {
            return std::strcmp(e->step.name.c_str(), step.name.c_str()) == 0;
        });
        if (loaded != early.end()) {
            job = std::move(*loaded);
            early.erase(loaded);
            submitted = true;
        } else {
            step = source.LoadNamed(step.name);
        }
        for (size_t i = named; i < plan.size(); ++i) {
            if (std::strcmp(plan[i].name.c_str(), step.name.c_str()) != 0) continue;
            plan[i].loaded = true;
            largestLoaded = std::max(largestLoaded, plan[i].size);
            named = i + 1;
            break;
        }
    }
    LevelStep::Kind kind = job ? job->step.kind : step.kind;
    for (bool again = false;; again = true) {
        try {
            if (!job) job = std::make_unique<LevelJob>(std::move(step));
            ahead.push_back(std::move(job));
            break;
        } catch (const std::bad_alloc&) {
            // The run's own records found no memory: the workers and the
            // levels ahead give theirs back, once.
            if (again) throw;
            pool.Release();
            DropEarly();
            Unload();
            Resume(0);
            // A level loaded early and not yet built goes to the workers again.
            if (job) submitted = pool.IsStarted(*job);
        }
    }
    if (kind == LevelStep::Kind::Build && !submitted) pool.Submit(ahead.back().get());
    sourceDone = kind == LevelStep::Kind::Missing || kind == LevelStep::Kind::End;
}

// Escape: nothing more is loaded, and of what was, only the levels under
// way (and what comes before them) keep their turn. The level whose line is
// open always finishes, as in a run in turn.
void ParallelRun::Stop() {
    stopped = true;
    pool.CancelWaiting(ahead.empty() ? nullptr : ahead.front().get());
    while (ahead.size() > 1) {
        LevelJob& last = *ahead.back();
        if (last.step.kind == LevelStep::Kind::Build && pool.IsStarted(last)) break;
        ahead.pop_back();
    }
    // The levels start largest first, so one before a level under way may
    // not have started yet: it keeps its turn, and goes back to the workers.
    for (size_t i = 1; i < ahead.size(); ++i)
        if (ahead[i]->step.kind == LevelStep::Kind::Build && !pool.IsStarted(*ahead[i])) pool.Submit(ahead[i].get());
}

void ParallelRun::AloneNow() {
    if (alone) return;
    pool.Release();
    DropEarly();
    Unload();
    alone = true;
}

ParallelRun::Turn ParallelRun::UnbuiltTurn(LevelJob& job) {
    TurnEnd end = ReportUnbuiltStep(job.step, setting, totals);
    if (end == TurnEnd::NoLevels) return Turn::End;
    if (end == TurnEnd::Stop) return Turn::Stop;
    afterTurn(job.step.name);
    return Turn::Next;
}

ParallelRun::Turn ParallelRun::BuiltTurn(LevelJob& job) {
    ++totals.processed;
    OpenProgressLine(PrintOut(LinePrefix(job.step.name)));
    for (bool first = true, busy = false; !alone; first = false) {
        bool done = pool.WaitFor(job, first || busy ? std::chrono::milliseconds(0) : kPlayPeriod);
        job.progress.Play();
        if (done) break;
        if (!stopped && EscapePressed()) Stop();
        LoadAhead(true);
        busy = whileWaiting && whileWaiting();
    }
    if (alone || job.built.outOfMemory) {
        AloneNow();
        job.built = BuildTurnAfresh(*job.step.level, job.step.polyobjects.containers, setting.format, shown,
                                    setting.countHelpers, setting.update.keepNodes);
    }
    if (job.built.result == BuiltLevel::Result::Fatal) {
        // As in a run in turn: the message, and nothing more of the run.
        PrintErr("%s", job.built.message.c_str());
        pool.Close();
        return Turn::End;
    }
    // The update, too, may need what the others hold.
    ReportBuiltLevel(job.built, job.step, archive, setting, totals, aloneNow);
    // The save written ahead as well.
    afterTurn(job.step.name);
    return Turn::Next;
}

LoopEnd ParallelRun::Run() {
    LoadAhead();
    while (!ahead.empty()) {
        LevelJob& job = *ahead.front();
        alone = false;
        if (job.step.outOfMemory) {
            AloneNow();
            source.Retry(job.step);
        }
        Turn turn = job.step.kind == LevelStep::Kind::Build ? BuiltTurn(job) : UnbuiltTurn(job);
        if (turn == Turn::End) return {false, kExitUnusable};
        if (turn == Turn::Stop) break;
        if (alone) Resume(1);
        ahead.pop_front();
        if (!stopped && EscapePressed()) Stop();
        LoadAhead();
    }
    return {true, 0, stopped};
}

} // namespace

LoopEnd RunLevelsInParallel(int jobs, LevelSource& source, WadArchive& archive, const RunSetting& setting,
                            RunTotals& totals, const std::function<void(const LevelName&)>& afterTurn,
                            const std::function<bool()>& whileWaiting,
                            const std::function<void(const LoopEnd&)>& afterLastTurn) {
    ParallelRun run(jobs, source, archive, setting, totals, afterTurn, whileWaiting);
    LoopEnd end = run.Run();
    if (afterLastTurn) afterLastTurn(end);
    return end;
}

} // namespace quorbit
