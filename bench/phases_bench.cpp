// The build of MAP12, freedoom2's largest level, phase by phase, each timed on the state the phases before it leave; then its update and the save.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bench/bench_support.h"
#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "level/level.h"
#include "level/level_name.h"
#include "level/level_update.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace quorbit;

namespace {

// Times the node build of one large level phase by phase, and then its update and save. RunUpTo
// makes a new Level from lumps that are read once and kept, resets the shared builder, and runs
// the earlier phases with the clock paused, so the chosen phase meets the state it would meet in a
// real build. Each pass pauses the clock at its top and has it running again at its end, and the
// steps between rely on that. UpdateAndSave works on a real file instead, written anew for each
// pass. Without the WAD, both report an error.
enum class Phase { Compaction, Segs, SideInfo, Tree, Export, Whole };

// The lambda runs on the first call only, so all the phase benchmarks share one read of the WAD.
// An absent WAD is remembered as null, which RunUpTo has to test for.
const fixture::LevelLumps* Map12() {
    static std::unique_ptr<fixture::LevelLumps> lumps = [] {
        std::string source = bench::Freedoom2();
        if (source.empty()) return std::unique_ptr<fixture::LevelLumps>();
        WadArchive archive(source.c_str());
        return std::make_unique<fixture::LevelLumps>(fixture::GeometryOf(archive, "MAP12"));
    }();
    return lumps.get();
}

// Taking the tree is part of the timed work, along with the three conversions. DoNotOptimize keeps
// the compiler from dropping results nobody reads.
void Exports(NodeBuilder& builder) {
    BuiltTree tree = builder.TakeTree();
    benchmark::DoNotOptimize(VanillaSegs(tree));
    benchmark::DoNotOptimize(VanillaSubsectors(tree));
    benchmark::DoNotOptimize(VanillaNodes(tree));
}

// Runs the build up to `phase`; with `timed`, times that phase alone.
void RunUpTo(benchmark::State& state, Phase phase) {
    const fixture::LevelLumps* lumps = Map12();
    if (!lumps) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Level> level = fixture::LevelFromLumps(*lumps);
        // The builder outlives the pass, so whatever the last build left in it is cleared before
        // the phases are called one by one.
        builder.ResetBuildState();
        // Expects a paused clock and leaves it paused. A step whose phase was not chosen still
        // runs, since later steps need its result.
        auto timed = [&](Phase p, auto step) {
            if (p == phase) state.ResumeTiming();
            step();
            if (p == phase) state.PauseTiming();
        };
        if (phase == Phase::Whole) {
            state.ResumeTiming();
            builder.BuildNodes(*level);
            Exports(builder);
            state.PauseTiming();
        } else if (phase == Phase::Export) {
            // The export needs a finished tree, so the whole build runs first with the clock still
            // paused.
            builder.BuildNodes(*level);
            timed(Phase::Export, [&] { Exports(builder); });
        } else {
            int32_t segCount = 0;
            BuildSeg* head = nullptr;
            // For Phase::Tree all four steps run in this order, the first three untimed; for
            // Phase::Segs the last two are left out.
            timed(Phase::Compaction, [&] { level->CompactVertices(); });
            if (phase != Phase::Compaction)
                timed(Phase::Segs, [&] {
                    access.FillVertexPool(level->Vertices(), static_cast<int32_t>(level->vertexCount));
                    head = access.CreateSegs(*level, &segCount);
                });
            if (phase == Phase::SideInfo || phase == Phase::Tree)
                timed(Phase::SideInfo, [&] { access.CreateSideInfo(*level); });
            if (phase == Phase::Tree) timed(Phase::Tree, [&] { access.BuildSubtree(head, segCount); });
        }
        // The next pass begins by pausing the clock, and the library stops it after the last one,
        // so it must be running here.
        state.ResumeTiming();
    }
}

// The level update and the save, on a fresh copy of the file for each run:
// MAP12 loaded and built through the chain (untimed), then its lumps offered
// to the archive, then the whole file rewritten in place.
void UpdateAndSave(benchmark::State& state, bool save) {
    std::string source = bench::Freedoom2();
    if (source.empty()) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    fixture::Bytes wad = fixture::ReadFile(source);
    for (auto _ : state) {
        state.PauseTiming();
        fixture::TempDir dir;
        std::string path = dir.File("FREEDOOM2.WAD");
        fixture::WriteFile(path, wad);
        ::sync();
        {
            WadChain chain;
            auto* archive = new WadArchive(path.c_str());
            chain.AddArchive(archive);
            LevelName name;
            std::snprintf(name.text, sizeof name.text, "MAP12");
            Level level(name.c_str(), chain);
            level.Load();
            NodeBuilder builder;
            builder.BuildNodes(level);
            // The clock also covers TakeRebuiltLumps, which is evaluated as an argument of the
            // update.
            if (!save) state.ResumeTiming();
            bool changed = UpdateLevel(*archive, name, level, TakeRebuiltLumps(builder)).changed;
            if (!save) state.PauseTiming();
            if (save) {
                state.ResumeTiming();
                int result = archive->Save();
                state.PauseTiming();
                if (result != 0) state.SkipWithError("the save failed");
            }
            // An update that finds nothing to change is not the work meant to be timed.
            if (!changed) state.SkipWithError("MAP12 did not change");
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(RunUpTo, compaction, Phase::Compaction)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunUpTo, segs, Phase::Segs)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunUpTo, side_info, Phase::SideInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunUpTo, tree, Phase::Tree)->Unit(benchmark::kMillisecond);
// Each export needs a whole build first, untimed: a fixed, small count of runs.
BENCHMARK_CAPTURE(RunUpTo, export, Phase::Export)->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunUpTo, whole_build, Phase::Whole)->Unit(benchmark::kMillisecond);
// The count is fixed because each pass loads and builds the level off the clock; left to itself
// the library would add passes until the timed part alone was long enough.
BENCHMARK_CAPTURE(UpdateAndSave, update, false)->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateAndSave, save, true)->Iterations(10)->Unit(benchmark::kMillisecond);
