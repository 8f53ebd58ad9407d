#!/usr/bin/env bash
# Side by side with the peer node builder ZDBSP (Debian package zdbsp), run as
# a black box: alternating runs in one session on fresh copies of the same
# WAD, each tool's median wall time and peak resident size, and the ratios.
# ZDBSP always rebuilds every BLOCKMAP, so the program runs twice: as usual
# (stored BLOCKMAPs kept) and with -b, the equal work. Then GL nodes: the
# program with --gl -b against zdbsp -g and glBSP (Debian glbsp, when
# installed), and the GL segs, minisegs and subsectors each writes
# (bench/gl_counts.py, python3).
#
#   bench/compare_peer.sh [BUILD_DIR] [RUNS] [WAD] [jobs]
#
# BUILD_DIR holds the built quorbit (default: build), RUNS the runs of each
# tool (default 7, at least 5 for a reported ratio), WAD the file (default:
# freedoom2.wad in ../shared/wads beside the checkout). With `jobs` last,
# the program runs with its default jobs and with -j 1 against the peer
# instead, and nothing else; each run notes the machine's load (the
# one-minute load average), reported beside the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
wad=${3:-../shared/wads/freedoom2.wad}
quorbit=$(realpath "$build/quorbit")
wad=$(realpath "$wad")
command -v zdbsp >/dev/null || { echo "zdbsp is not installed (apt-get install zdbsp)" >&2; exit 1; }
[ -x "$quorbit" ] || { echo "no quorbit in $build" >&2; exit 1; }

mode=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run: wall seconds and peak KiB appended to the tool's result
# file, and the load average just before it to the loads.
timed() {
    local results=$1; shift
    local start end
    cut -d' ' -f1 /proc/loadavg >> "$work/loads.txt"
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/rss")" >> "$results"
}

# The copy is set-up, not part of a run: it reaches the disk before the clock
# starts, so a tool that syncs its output does not also wait for the copy.
run_quorbit() {
    cp "$wad" "$work/FREEDOOM2.WAD" && chmod u+w "$work/FREEDOOM2.WAD" && sync
    (cd "$work" && timed "$work/quorbit.txt" "$quorbit" FREEDOOM2.WAD)
}

run_quorbit_b() {
    cp "$wad" "$work/FREEDOOM2.WAD" && chmod u+w "$work/FREEDOOM2.WAD" && sync
    (cd "$work" && timed "$work/quorbit_b.txt" "$quorbit" --blockmap FREEDOOM2.WAD)
}

run_zdbsp() {
    cp "$wad" "$work/in.wad" && chmod u+w "$work/in.wad" && rm -f "$work/out.wad" && sync
    (cd "$work" && timed "$work/zdbsp.txt" zdbsp -o out.wad in.wad)
}

run_quorbit_gl() {
    cp "$wad" "$work/FREEDOOM2.WAD" && chmod u+w "$work/FREEDOOM2.WAD" && sync
    (cd "$work" && timed "$work/quorbit_gl.txt" "$quorbit" --gl -b FREEDOOM2.WAD)
    cp "$work/FREEDOOM2.WAD" "$work/quorbit_gl.wad"
}

run_zdbsp_gl() {
    cp "$wad" "$work/in.wad" && chmod u+w "$work/in.wad" && rm -f "$work/out.wad" && sync
    (cd "$work" && timed "$work/zdbsp_gl.txt" zdbsp -g -o out.wad in.wad)
    cp "$work/out.wad" "$work/zdbsp_gl.wad"
}

run_glbsp() {
    cp "$wad" "$work/in.wad" && chmod u+w "$work/in.wad" && rm -f "$work/out.wad" && sync
    (cd "$work" && timed "$work/glbsp.txt" glbsp in.wad -o out.wad)
    cp "$work/out.wad" "$work/glbsp.wad"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
row() { awk -v n="$1" -v t="$2" -v m="$3" 'BEGIN { printf "%-11s %12.1f %12.2f\n", n, t / 1000, m / 1024 }'; }
ratio() { awk -v n="$1" -v qt="$2" -v zt="$3" -v qm="$4" -v zm="$5" \
    'BEGIN { printf "ratio %s: wall %.2f, peak memory %.2f\n", n, qt / zt, qm / zm }'; }

run_quorbit_j1() {
    cp "$wad" "$work/FREEDOOM2.WAD" && chmod u+w "$work/FREEDOOM2.WAD" && sync
    (cd "$work" && timed "$work/quorbit_j1.txt" "$quorbit" -j 1 FREEDOOM2.WAD)
}

if [ "$mode" = jobs ]; then
    : > "$work/quorbit.txt"
    : > "$work/quorbit_j1.txt"
    : > "$work/zdbsp.txt"
    : > "$work/loads.txt"
    for ((i = 0; i < runs; i++)); do
        case $((i % 3)) in
            0) run_quorbit; run_quorbit_j1; run_zdbsp ;;
            1) run_zdbsp; run_quorbit; run_quorbit_j1 ;;
            2) run_quorbit_j1; run_zdbsp; run_quorbit ;;
        esac
    done
    qt=$(cut -d' ' -f1 "$work/quorbit.txt" | median)
    qm=$(cut -d' ' -f2 "$work/quorbit.txt" | median)
    jt=$(cut -d' ' -f1 "$work/quorbit_j1.txt" | median)
    jm=$(cut -d' ' -f2 "$work/quorbit_j1.txt" | median)
    zt=$(cut -d' ' -f1 "$work/zdbsp.txt" | median)
    zm=$(cut -d' ' -f2 "$work/zdbsp.txt" | median)
    echo "file: $(basename "$wad"), $runs runs of each, alternating; load $(sort -n "$work/loads.txt" | head -n 1) to $(sort -n "$work/loads.txt" | tail -n 1), median $(median < "$work/loads.txt")"
    printf '%-11s %12s %12s\n' tool "wall (ms)" "peak (MiB)"
    row "quorbit" "$qt" "$qm"
    row "quorbit -j 1" "$jt" "$jm"
    row zdbsp "$zt" "$zm"
    ratio "quorbit/zdbsp" "$qt" "$zt" "$qm" "$zm"
    ratio "quorbit -j 1/zdbsp" "$jt" "$zt" "$jm" "$zm"
    ratio "quorbit/quorbit -j 1" "$qt" "$jt" "$qm" "$jm"
    exit 0
fi

: > "$work/quorbit.txt"
: > "$work/quorbit_b.txt"
: > "$work/zdbsp.txt"
for ((i = 0; i < runs; i++)); do
    # Rotate which tool goes first, so drift hits all alike.
    case $((i % 3)) in
        0) run_quorbit; run_quorbit_b; run_zdbsp ;;
        1) run_zdbsp; run_quorbit; run_quorbit_b ;;
        2) run_quorbit_b; run_zdbsp; run_quorbit ;;
    esac
done

qt=$(cut -d' ' -f1 "$work/quorbit.txt" | median)
zt=$(cut -d' ' -f1 "$work/zdbsp.txt" | median)
qm=$(cut -d' ' -f2 "$work/quorbit.txt" | median)
bt=$(cut -d' ' -f1 "$work/quorbit_b.txt" | median)
bm=$(cut -d' ' -f2 "$work/quorbit_b.txt" | median)
zm=$(cut -d' ' -f2 "$work/zdbsp.txt" | median)

echo "file: $(basename "$wad"), $runs runs of each, alternating"
printf '%-11s %12s %12s\n' tool "wall (ms)" "peak (MiB)"
row quorbit "$qt" "$qm"
row "quorbit --blockmap" "$bt" "$bm"
row zdbsp "$zt" "$zm"
ratio "quorbit/zdbsp" "$qt" "$zt" "$qm" "$zm"
ratio "quorbit --blockmap/zdbsp (equal work)" "$bt" "$zt" "$bm" "$zm"
ratio "quorbit --blockmap/quorbit" "$bt" "$qt" "$bm" "$qm"


# GL nodes.
: > "$work/quorbit_gl.txt"
: > "$work/zdbsp_gl.txt"
: > "$work/glbsp.txt"
have_glbsp=$(command -v glbsp >/dev/null && echo 1 || echo 0)
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then run_quorbit_gl; run_zdbsp_gl; else run_zdbsp_gl; run_quorbit_gl; fi
    ((have_glbsp)) && run_glbsp
done
gt=$(cut -d' ' -f1 "$work/quorbit_gl.txt" | median)
gm=$(cut -d' ' -f2 "$work/quorbit_gl.txt" | median)
zgt=$(cut -d' ' -f1 "$work/zdbsp_gl.txt" | median)
zgm=$(cut -d' ' -f2 "$work/zdbsp_gl.txt" | median)
echo
echo "GL nodes:"
printf '%-14s %12s %12s\n' tool "wall (ms)" "peak (MiB)"
row "quorbit --gl -b" "$gt" "$gm"
row "zdbsp -g" "$zgt" "$zgm"
if ((have_glbsp)); then
    lt=$(cut -d' ' -f1 "$work/glbsp.txt" | median)
    lm=$(cut -d' ' -f2 "$work/glbsp.txt" | median)
    row glbsp "$lt" "$lm"
fi
ratio "quorbit --gl -b/zdbsp -g" "$gt" "$zgt" "$gm" "$zgm"
ratio "quorbit --gl -b/quorbit -b" "$gt" "$bt" "$gm" "$bm"
((have_glbsp)) && ratio "quorbit --gl -b/glbsp" "$gt" "$lt" "$gm" "$lm"
if command -v python3 >/dev/null; then
    counts=$(dirname "$0")/gl_counts.py
    echo "quorbit --gl: $(python3 "$counts" "$work/quorbit_gl.wad")"
    echo "zdbsp -g:     $(python3 "$counts" "$work/zdbsp_gl.wad")"
    ((have_glbsp)) && echo "glbsp:        $(python3 "$counts" "$work/glbsp.wad")"
fi
exit 0
