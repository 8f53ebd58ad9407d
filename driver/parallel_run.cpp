// Levels built side by side on worker threads, reported in file order just as a run in turn reports them.
#include "driver/parallel_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/console_print.h"
#include "driver/exit_status.h"
#include "driver/progress.h"
#include "platform/cleanup.h"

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

    // Hands what was recorded to the reporting thread.
    void Publish() {
        std::lock_guard<std::mutex> lock(mutex);
        shared += local;
        local.clear();
    }

    // Plays what was published since the last call on the progress line.
    void Play() {
        std::string fresh;
        {
            std::lock_guard<std::mutex> lock(mutex);
            fresh.swap(shared);
        }
        for (size_t at = 0; at < fresh.size(); ++at) {
            switch (fresh[at]) {
            case kStatus: {
                const char* text = fresh.c_str() + at + 1;
                ::ShowStatus(text);
                at += std::strlen(text) + 1;
                break;
            }
            case kRight:
                ::TrailRight();
                break;
            case kLeft:
                ::TrailLeft();
                break;
            case kBack:
                ::TrailBack();
                break;
            case kDone:
                ::TrailDone();
                break;
            default:
                ::TrailSpin();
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
        : limit(workers), format(format), keepNodes(keepNodes), helpers(helpers) {}
    ~BuildPool() { Close(); }
    BuildPool(const BuildPool&) = delete;
    BuildPool& operator=(const BuildPool&) = delete;

    void Submit(LevelJob* job) {
        std::unique_lock<std::mutex> lock(mutex);
        queue.push_back(job);
        if (idle < queue.size() && threads.size() < static_cast<size_t>(limit)) {
            try {
                // A worker starts with the handled signals blocked, as they
                // are here, so they always reach the main thread and wait
                // out its SignalHold sections (a temporary file named but
                // not yet recorded for removal, a rename under way).
                SignalHold hold;
                threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Fewer threads do the same work; with none, this one does it.
                if (threads.empty()) {
                    queue.pop_back();
                    lock.unlock();
                    RunInline(job);
                    return;
                }
            }
        }
        work.notify_one();
    }

    // Takes back the jobs no worker has started, but `keep`.
    void CancelWaiting(const LevelJob* keep = nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<LevelJob*> kept;
        for (LevelJob* job : queue)
            if (job == keep) kept.push_back(job);
        queue.swap(kept);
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
        for (std::thread& thread : threads) thread.join();
        threads.clear();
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
            lock.unlock();
            if (!builder) builder.emplace();
            builder->SetProgress(job->progress);
            builder->SetCountHelpers(helpers);
            BuiltLevel built =
                BuildLevel(*builder, *job->step.level, job->step.polyobjects.containers, format, keepNodes);
            job->progress.Publish();
            lock.lock();
            job->built = std::move(built);
            job->done = true;
            finished.notify_all();
        }
    }

    void RunInline(LevelJob* job) {
        NodeBuilder builder(job->progress);
        builder.SetCountHelpers(helpers);
        BuiltLevel built = BuildLevel(builder, *job->step.level, job->step.polyobjects.containers, format, keepNodes);
        job->progress.Publish();
        std::lock_guard<std::mutex> lock(mutex);
        job->started = true;
        job->built = std::move(built);
        job->done = true;
    }

    const int limit;
    const NodeOutputOptions format;
    const bool keepNodes;
    CountHelpers* const helpers;
    std::mutex mutex;
    std::condition_variable work, finished;
    std::deque<LevelJob*> queue;
    size_t idle = 0;
    bool closing = false;
    std::vector<std::thread> threads;
};

} // namespace

LoopEnd RunLevelsInParallel(int jobs, LevelSource& source, WadArchive& archive, const RunSetting& setting,
                            RunTotals& totals, const std::function<void(const LevelName&)>& afterTurn) {
    BuildPool pool(jobs, setting.format, setting.update.keepNodes, setting.countHelpers);
    // Loaded ahead, in file order: the level whose turn it is, one for each
    // worker and a little more. Each loaded or finished level holds memory
    // until its turn, so no more than that.
    std::deque<std::unique_ptr<LevelJob>> ahead;
    const size_t window = static_cast<size_t>(jobs) + 2;
    bool sourceDone = false;
    bool stopped = false;

    auto loadAhead = [&] {
        while (!sourceDone && !stopped && ahead.size() < window) {
            LevelStep step = source.Next();
            LevelStep::Kind kind = step.kind;
            ahead.push_back(std::make_unique<LevelJob>(std::move(step)));
            if (kind == LevelStep::Kind::Build) pool.Submit(ahead.back().get());
            sourceDone = kind == LevelStep::Kind::Missing || kind == LevelStep::Kind::End;
        }
    };
    // Escape: nothing more is loaded, and of what was, only the levels under
    // way (and what comes before them) keep their turn.
    // The level whose line is open always finishes, as in a run in turn.
    auto stop = [&] {
        stopped = true;
        pool.CancelWaiting(ahead.empty() ? nullptr : ahead.front().get());
        while (ahead.size() > 1) {
            LevelJob& last = *ahead.back();
            if (last.step.kind == LevelStep::Kind::Build && pool.IsStarted(last)) break;
            ahead.pop_back();
        }
    };

    loadAhead();
    while (!ahead.empty()) {
        LevelJob& job = *ahead.front();
        if (job.step.kind != LevelStep::Kind::Build) {
            TurnEnd end = ReportUnbuiltStep(job.step, setting, totals);
            if (end == TurnEnd::NoLevels) return {false, kExitUnusable};
            if (end == TurnEnd::Stop) break;
            afterTurn(job.step.name);
            ahead.pop_front();
            if (!stopped && EscapePressed()) stop();
            loadAhead();
            continue;
        }

        ++totals.processed;
        OpenProgressLine(PrintOut(LinePrefix(job.step.name)));
        for (;;) {
            bool done = pool.WaitFor(job, kPlayPeriod);
            job.progress.Play();
            if (done) break;
            if (!stopped && EscapePressed()) stop();
            loadAhead();
        }
        if (job.built.result == BuiltLevel::Result::Fatal) {
            // As in a run in turn: the message, and nothing more of the run.
            PrintErr("%s", job.built.message.c_str());
            pool.Close();
            return {false, kExitUnusable};
        }
        ReportBuiltLevel(job.built, job.step, archive, setting, totals);
        afterTurn(job.step.name);
        ahead.pop_front();
        if (!stopped && EscapePressed()) stop();
        loadAhead();
    }
    return {true, 0, stopped};
}
