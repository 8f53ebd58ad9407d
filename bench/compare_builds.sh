#!/usr/bin/env bash
# Two builds of quorbit side by side in test mode, alternating in one session
# on the same WAD: each one's median wall time and the ratio NEW/OLD.
#
#   bench/compare_builds.sh OLD_QUORBIT NEW_QUORBIT [RUNS] [WAD]
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-9}
wad=$(realpath "${4:-$(dirname "$0")/../../shared/wads/freedoom2.wad}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$wad" "$work/FREEDOOM2.WAD"

timed() {
    local start end
    start=$(date +%s%N)
    (cd "$work" && "$1" /t FREEDOOM2.WAD >/dev/null 2>&1)
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 )) >> "$2"
}

: > "$work/old.txt"
: > "$work/new.txt"
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then timed "$old" "$work/old.txt"; timed "$new" "$work/new.txt"
    else timed "$new" "$work/new.txt"; timed "$old" "$work/old.txt"; fi
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
o=$(median < "$work/old.txt")
n=$(median < "$work/new.txt")
awk -v o="$o" -v n="$n" -v r="$runs" \
    'BEGIN { printf "test mode, %d runs each: old %.1f ms, new %.1f ms, new/old %.2f\n", r, o / 1000, n / 1000, n / o }'
