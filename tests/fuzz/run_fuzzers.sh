#!/usr/bin/env bash
# Runs the fuzz targets side by side for SECONDS each, with WORKERS processes
# each, from fresh seeds made by make_seeds. Corpora and crash files stay in
# BUILD_DIR. Exits non-zero when any target found a crash, a leak, a
# timeout or an excess of memory (their inputs are listed).
#   run_fuzzers.sh BUILD_DIR SECONDS [WORKERS]
set -u
build=$1
seconds=$2
workers=${3:-1}

# The save syncs every file it writes: a memory file system keeps that cheap.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

"$build/make_seeds" "$build/fuzz-seeds" || exit 1
mkdir -p "$build/fuzz-corpus/archive" "$build/fuzz-corpus/builder" "$build/fuzz-corpus/text_map" "$build/fuzz-artifacts"

run() {
    local target=$1 max_len=$2
    local fork=()
    # Several workers go on past a crash, so a long run reports every one.
    if [ "$workers" -gt 1 ]; then fork=(-fork="$workers" -ignore_crashes=1); fi
    "$build/${target}_fuzzer" "${fork[@]}" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$target-" \
        "$build/fuzz-corpus/$target" "$build/fuzz-seeds/$target" >"$build/fuzz-$target.log" 2>&1
}

run archive 65536 &
archive=$!
run builder 16384 &
builder=$!
run text_map 65536 &
text_map=$!
wait $archive
archive_status=$?
wait $builder
builder_status=$?
wait $text_map
text_map_status=$?

for target in archive builder text_map; do
    # The last progress line: one process prints "#N DONE", forked workers "#N: cov: ...".
    echo "== $target: $(grep -E '^(#[0-9]+.*DONE|#[0-9]+: cov:|stat::number_of_executed_units|Done [0-9]+ runs)' \
        "$build/fuzz-$target.log" | tail -1)"
done
found=$(ls "$build/fuzz-artifacts")
if [ -n "$found" ]; then
    echo "found:"
    echo "$found"
fi
[ $archive_status -eq 0 ] && [ $builder_status -eq 0 ] && [ $text_map_status -eq 0 ] && [ -z "$found" ]
