// Replays the fuzzers' seeds through their entry functions with the normal
// compiler, so every build exercises them and their promises.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "tests/fixtures/files.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/seed_levels.h"

namespace {

// The whole-program target prints what the program prints; the replay keeps
// the test output clean. Broken promises still reach the real stderr.
class QuietRun {
public:
    QuietRun() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {0, 1, 2}) saved[fd] = ::dup(fd);
        int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) ::dup2(null, fd);
        ::close(null);
        fuzz::ReportBrokenPromisesTo(saved[2]);
        fuzz::PrepareFuzzing();
    }
    ~QuietRun() {
        fuzz::EndFuzzing();
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {0, 1, 2}) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
        fuzz::ReportBrokenPromisesTo(2);
    }
    QuietRun(const QuietRun&) = delete;
    QuietRun& operator=(const QuietRun&) = delete;

private:
    int saved[3];
};

} // namespace

TEST(FuzzSeeds, ArchiveTargetKeepsItsPromises) {
    std::vector<fixture::HostileWad> seeds = fuzz::ArchiveSeeds();
    ASSERT_GT(seeds.size(), 20u);
    QuietRun quiet;
    for (const fixture::HostileWad& seed : seeds) fuzz::RunArchiveCase(seed.bytes.data(), seed.bytes.size());
}

TEST(FuzzSeeds, BuilderTargetKeepsItsPromises) {
    std::vector<fixture::HostileWad> seeds = fuzz::BuilderSeeds();
    ASSERT_GT(seeds.size(), 15u);
    QuietRun quiet;
    for (const fixture::HostileWad& seed : seeds) fuzz::RunBuilderCase(seed.bytes.data(), seed.bytes.size());
}

TEST(FuzzSeeds, TextMapTargetKeepsItsPromises) {
    std::vector<fixture::HostileWad> seeds = fuzz::TextMapSeeds();
    ASSERT_GT(seeds.size(), 10u);
    for (const fixture::HostileWad& seed : seeds) fuzz::RunTextMapCase(seed.bytes.data(), seed.bytes.size());
}

namespace {

// Replays the findings of one target, tests/fuzz/findings/PREFIX*.bin, and
// says how many there were.
int ReplayFindings(const std::string& prefix, void (*run)(const uint8_t*, size_t)) {
    int replayed = 0;
    for (const std::string& name : fixture::ListDir(QUORBIT_FUZZ_FINDINGS)) {
        if (name.rfind(prefix, 0) != 0) continue;
        SCOPED_TRACE(name);
        fixture::Bytes input = fixture::ReadFile(std::string(QUORBIT_FUZZ_FINDINGS) + "/" + name);
        run(input.data(), input.size());
        ++replayed;
    }
    return replayed;
}

} // namespace

// Inputs the builder fuzzer once found faults with, kept as files
// (tests/fuzz/findings/builder-*.bin): a leaf with dozens of lines along one
// line reaching into it, which cut its region into exponentially many cells;
// a stray seg of no length, whose shove made a node with no direction;
// linedefs of no length that took the alias of a horizontal line starting
// at their x, far away, so a partition along that line kept them on it (a
// leaf of two sectors, one whose first seg does not count, and GL
// leaves across a partition: point-on-a-far-line*); a stray whose line the
// side test saw the whole set on one side of, so the node along it divided
// nothing (a leaf of two sectors, an empty side, a recursion without end:
// shove-*); and a narrow GL loop with a pile of point segs at one corner,
// which dragged the shape check's middle out of it (point-pile-narrow-loop).
TEST(FuzzSeeds, BuilderTargetKeepsItsPromisesOnItsFindings) {
    EXPECT_GT(ReplayFindings("builder-", fuzz::RunBuilderCase), 0);
}

// Inputs the TEXTMAP fuzzer once found faults with
// (tests/fuzz/findings/text-*.bin): two linedefs whose split points, moved
// onto the exact lines, stood outside the node boxes fitted on the grid; an
// open level whose slivers (a seg and a miniseg back along it, leaves the
// grid's build makes as well) are moved off the grid.
TEST(FuzzSeeds, TextMapTargetKeepsItsPromisesOnItsFindings) {
    EXPECT_GT(ReplayFindings("text-", fuzz::RunTextMapCase), 0);
}
