#!/usr/bin/env bash
# Plays a short generated demo on one level of a WAD in dsda-doom, headless,
# and fails when the engine stops on an error or does not finish the demo.
#
#   tests/play_in_engine.sh FILE.wad [MAP [COMPLEVEL]]
#
# MAP is the level's number, MAPxx of DOOM II (default 1); COMPLEVEL the
# engine's compatibility level (21 for Hexen-format levels). The IWAD is
# Freedoom 2 (Debian freedoom; FREEDOOM2=path to use another copy), the
# engine /usr/games/dsda-doom (DSDA_DOOM=path for another).
# Exit status: 0 played through, 1 engine error, 77 skipped because the
# engine or the IWAD is missing.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FILE.wad [MAP [COMPLEVEL]]" >&2; exit 2; }
wad=$(realpath "$1")
map=${2:-1}
complevel=()
[ $# -ge 3 ] && complevel=(-complevel "$3")
# A given DSDA_DOOM is the only engine tried, so that pointing it at a
# missing file makes the engine tests skip.
engine=${DSDA_DOOM:-/usr/games/dsda-doom}
[ -x "$engine" ] || [ -n "${DSDA_DOOM:-}" ] || engine=$(command -v dsda-doom || true)
if [ -z "$engine" ] || [ ! -x "$engine" ]; then
    echo "skipped: dsda-doom is not installed (apt-get install dsda-doom)"
    exit 77
fi
iwad=${FREEDOOM2:-/usr/share/games/doom/freedoom2.wad}
if [ ! -f "$iwad" ]; then
    echo "skipped: no Freedoom 2 IWAD at $iwad (apt-get install freedoom)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A DOOM II v1.9 demo: skill 3, the map, one player; four seconds of
# running forward and back while turning, then the end marker.
{
    printf '\155\002\001'
    printf "\\$(printf %03o "$map")"
    printf '\000\000\000\000\000\001\000\000\000'
    for ((tic = 0; tic < 140; tic++)); do
        if (((tic / 35) % 2 == 0)); then printf '\031'; else printf '\347'; fi
        printf '\000\002\000'
    done
    printf '\200'
} > "$work/demo.lmp"

# The engine keeps its configuration under HOME: a scratch one here.
(cd "$work" && HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 300 "$engine" -iwad "$iwad" -file "$wad" "${complevel[@]}" -timedemo demo.lmp -nosound) > "$work/log" 2>&1
status=$?
if [ $status -ne 0 ] || ! grep -q '^Timed [0-9]* gametics' "$work/log"; then
    echo "dsda-doom did not play MAP$(printf %02d "$map") of $1 through (status $status):"
    tail -n 15 "$work/log"
    exit 1
fi
grep '^Timed' "$work/log"
exit 0
