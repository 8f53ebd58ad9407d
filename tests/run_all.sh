#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, then one under
# AddressSanitizer and UBSan (the program parses untrusted files); then the
# golden and reference tests of the node builder, and the TEXTMAP reader's,
# once more in an optimised build of the plain kernels, the path of
# processors without SSE2. Tests
# skipped for want of data or tools are listed again at the end, each with
# the reason it printed. Every build treats a warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp)
skips=$(mktemp)
trap 'rm -f "$log" "$skips"' EXIT

# Each skipped test of the last ctest run in a build folder, with the reason
# it printed: ctest keeps every test's output in LastTest.log, and GoogleTest
# writes "FILE:LINE: Skipped" and then the reason.
skip_reasons() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; reading = 0; next }
         /: Skipped$/ { reading = 1; why = ""; next }
         reading && /^\[  SKIPPED \]/ { sub(/ +$/, "", why); print name "\t" why; reading = 0; next }
         reading && /^Google Test trace:/ { reading = 2 }
         reading == 1 && NF { why = why (why == "" ? "" : " ") $0 }' "$1/Testing/Temporary/LastTest.log" >> "$skips" || true
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORBIT_TESTS=ON -DQUORBIT_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" | tee -a "$log"
skip_reasons build
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORBIT_SANITIZE=ON -DQUORBIT_TESTS=ON -DQUORBIT_WERROR=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" | tee -a "$log"
skip_reasons build-asan
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DQUORBIT_NO_SIMD=ON -DQUORBIT_TESTS=ON -DQUORBIT_WERROR=ON
cmake --build build-plain -j"$jobs" --target quorbit_tests
builder_tests='^(GoldenHashes|RealData|CountSides|CreateSideInfo|GetContainedSectors|ClassifySeg|SeparateSegs|SplitSegSet|BuildSubtree|BuildNodes|ExtendedNodes|ExtendedOutput|LeafOrder|FuzzSeeds|TextMapRead)\.'
ctest --test-dir build-plain --output-on-failure -j"$jobs" -R "$builder_tests" | tee -a "$log"
skip_reasons build-plain

# Every skipped test once, with its reason and how many builds skipped it.
if [ -s "$skips" ]; then
    echo
    echo "Skipped tests, and why:"
    sort "$skips" | uniq -c | awk '{ count = $1; sub(/^ *[0-9]+ /, ""); split($0, f, "\t")
        print " " f[1] (count > 1 ? " (" count " builds)" : "") ": " f[2] }'
fi
disabled=$(grep -E '\(Disabled\)$' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - //; s/ \(Disabled\)$//' | sort | uniq -c |
           awk '{ count = $1; sub(/^ *[0-9]+ /, ""); print " " $0 (count > 1 ? " (" count " builds)" : "") }' || true)
if [ -n "$disabled" ]; then
    echo
    echo "Disabled tests (DISABLED_ in the source; --gtest_also_run_disabled_tests runs them):"
    echo "$disabled"
fi
wad=freedoom2.wad
if [ ! -e "../shared/wads/$wad" ] && [ ! -e "/usr/share/games/doom/$wad" ]; then
    echo "The real-data tests were skipped: $wad is neither in ../shared/wads nor in"
    echo "/usr/share/games/doom (apt-get install freedoom puts it there)."
fi
# The builds' counts on one closing line.
awk '/tests passed, [0-9]+ tests? failed out of/ { failed += $4; total += $NF }
     /\(Skipped\)$/ { skipped++ }
     /\(Disabled\)$/ { disabled++ }
     END { printf "Total: %d passed, %d failed, %d skipped", total - failed - skipped, failed, skipped
           if (disabled) printf ", %d disabled", disabled
           printf "\n" }' "$log"
