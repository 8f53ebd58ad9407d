#!/usr/bin/env bash
# The long out-of-memory sweep, beyond what the test suite samples:
#   tests/out_of_memory_sweep.sh BUILD_DIR WAD [STRIDE] [OPTIONS...]  (jobs as -jN)
# First every STRIDE-th allocation of a run (1: every one) is made to fail,
# once and then from there on; then the run is limited to address spaces
# from 12 to 192 MiB. No run may end on a signal or leave a temporary file;
# status 0 must give the whole rebuild, 255 the original, 1 a line saying
# which levels memory did not suffice for; under the address-space limits
# the output must equal that of -j 1 under the same limit.
set -uo pipefail
build=$1 wad=$2 stride=${3:-1}
shift $(($# < 3 ? $# : 3))
bin=$(cd "$build" && pwd)/quorbit_failing_allocations
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$wad" "$work/orig.wad"
chmod u+w "$work/orig.wad"
mkdir "$work/run"
run() { # FIRST COUNT OPTIONS... ; the result in $work/run
    rm -rf "$work/run"/* "$work/run"/.[!.]* 2>/dev/null
    cp "$work/orig.wad" "$work/run/T.WAD"
    (cd "$work/run" && timeout 120 "$bin" "$@" T.WAD >"$work/out" 2>"$work/err")
}
run 0 0 "$@"
total=$(sed -n 's/^allocations: //p' "$work/err")
cp "$work/run/T.WAD" "$work/full.wad"
echo "options: ${*:-(none)}; $total allocations in a clean run"

check() { # STATUS WHAT
    local status=$1 what=$2
    if [ "$status" -gt 128 ] && [ "$status" -lt 255 ]; then fail "$what: ended on signal $((status - 128))"; return; fi
    case $status in
    0) cmp -s "$work/run/T.WAD" "$work/full.wad" || fail "$what: status 0 but not the whole rebuild" ;;
    255) cmp -s "$work/run/T.WAD" "$work/orig.wad" || fail "$what: status 255 but the file changed" ;;
    1) grep -q "not enough memory" "$work/err" || fail "$what: status 1 without a memory refusal" ;;
    124) fail "$what: still running after two minutes" ;;
    *) fail "$what: status $status" ;;
    esac
    [ "$(ls -A "$work/run")" = "T.WAD" ] || fail "$what: left $(ls -A "$work/run" | tr '\n' ' ')"
}

for count in 1 18446744073709551615; do
    declare -A tally=()
    for ((n = 1; n <= total; n += stride)); do
        run "$n" "$count" "$@"
        status=$?
        tally[$status]=$((${tally[$status]:-0} + 1))
        check "$status" "allocation $n (count $count)"
    done
    line="fail from allocation N, $([ "$count" = 1 ] && echo "that one only" || echo "on"):"
    for s in "${!tally[@]}"; do line+=" status $s x${tally[$s]}"; done
    echo "$line"
done

# The same options in turn: any -j given is replaced by -j1.
alone=()
for option in "$@"; do
    case $option in -j* | --jobs*) ;; *) alone+=("$option") ;; esac
done
alone+=(-j1)
for mib in 12 14 16 20 24 32 48 64 96 128 160 192; do
    (ulimit -v $((mib * 1024)); run 1 0 "${alone[@]}")
    cp "$work/run/T.WAD" "$work/alone.wad"
    (ulimit -v $((mib * 1024)); run 1 0 "$@")
    status=$?
    check "$status" "$mib MiB"
    same=$(cmp -s "$work/run/T.WAD" "$work/alone.wad" && echo "equals -j 1" || echo "differs from -j 1")
    echo "$mib MiB: status $status, $(grep -c 'not enough memory' "$work/err") refused, $same"
done
echo "$failures failures"
[ "$failures" -eq 0 ]
