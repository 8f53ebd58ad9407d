#!/usr/bin/env bash
# Peak memory of a whole run (in place, with the save) on the bundled sample
# with and without one large stored lump that the run only copies: the save
# copies stored lumps through a bounded buffer, so the two should be close.
#
#   bench/large_lump_memory.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR holds the built quorbit (default: build), MIB the large lump's
# size (default 400). Needs python3 and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-400}
quorbit=$(realpath "$build/quorbit")
[ -x "$quorbit" ] || { echo "no quorbit in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample's lumps, then a lump of MIB MiB (zeros) between its levels.
make_wad() {
    python3 - "$1" "$2" samples/sample.wad <<'PY'
import struct, sys
out, mib, src = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], 'rb').read()
count, diroff = struct.unpack_from('<ii', src, 4)
entries = [struct.unpack_from('<ii8s', src, diroff + 16 * i) for i in range(count)]
lumps = [(name, src[off:off + size]) for off, size, name in entries]
lumps.insert(len(lumps) // 2, (b'FILLER\0\0', None))
with open(out, 'wb') as f:
    f.write(b'\0' * 12)
    directory = []
    for name, data in lumps:
        pos = f.tell()
        if data is None:
            size = mib << 20
            f.write(b'\0' * size) if size < (64 << 20) else [f.write(b'\0' * (1 << 20)) for _ in range(mib)]
        else:
            size = len(data)
            f.write(data)
        directory.append(struct.pack('<ii8s', pos, size, name))
    pos = f.tell()
    f.write(b''.join(directory))
    f.seek(0)
    f.write(struct.pack('<4sii', b'PWAD', len(directory), pos))
PY
}

for size in 0 "$mib"; do
    make_wad "$work/T.WAD" "$size"
    ( cd "$work" && /usr/bin/time -f "%M" -o "$work/rss" "$quorbit" t >/dev/null 2>&1 ) || { echo "run failed" >&2; exit 1; }
    echo "lump of $size MiB: peak $(( $(cat "$work/rss") / 1024 )) MiB"
done
