#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, then one under
# AddressSanitizer and UBSan (the program parses untrusted files); then the
# golden and reference tests of the node builder once more in an optimised
# build of its plain kernels, the path of processors without SSE2. Tests
# skipped for want of data or tools are listed again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORBIT_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" | tee -a "$log"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORBIT_SANITIZE=ON -DQUORBIT_TESTS=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" | tee -a "$log"
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DQUORBIT_NO_SIMD=ON -DQUORBIT_TESTS=ON
cmake --build build-plain -j"$jobs" --target quorbit_tests
builder_tests='^(GoldenHashes|RealData|CountSides|CreateSideInfo|GetContainedSectors|ClassifySeg|SeparateSegs|SplitSegSet|BuildSubtree|BuildNodes|ExtendedNodes|ExtendedOutput|LeafOrder|FuzzSeeds)\.'
ctest --test-dir build-plain --output-on-failure -j"$jobs" -R "$builder_tests" | tee -a "$log"

skipped=$(grep -E '\(Skipped\)' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - //; s/ \(Skipped\)$//' | sort | uniq -c |
          awk '{count=$1; $1=""; print " " $0 (count > 1 ? " (" count " builds)" : "")}' || true)
if [ -n "$skipped" ]; then
    echo
    echo "Skipped tests (each says why in the test log):"
    echo "$skipped"
fi
wad=freedoom2.wad
if [ ! -e "../shared/wads/$wad" ] && [ ! -e "/usr/share/games/doom/$wad" ]; then
    echo "The real-data tests were skipped: $wad is neither in ../shared/wads nor in"
    echo "/usr/share/games/doom (apt-get install freedoom puts it there)."
fi
# The builds' counts on one closing line.
awk '/tests passed, [0-9]+ tests? failed out of/ { failed += $4; total += $NF }
     /\(Skipped\)$/ { skipped++ }
     END { printf "Total: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$log"
