#!/usr/bin/env python3
"""Counts the GL nodes of a WAD's levels: GL segs, minisegs, partnered minisegs, subsectors, nodes.

    bench/gl_counts.py FILE.wad

Reads GL_VERT/GL_SEGS/GL_SSECT after each GL_ marker (versions 2 and 5),
or the extended forms XGLN/ZGLN (and their 32-bit kin) in SSECTORS or, for
a text-format level, in ZNODES, and prints one line of totals over the levels.
"""
import struct
import sys
import zlib


def lumps(path):
    data = open(path, 'rb').read()
    count, offset = struct.unpack_from('<ii', data, 4)
    for i in range(count):
        pos, size, name = struct.unpack_from('<ii8s', data, offset + 16 * i)
        yield name.rstrip(b'\0').decode('latin-1'), data[pos:pos + size]


def count_v2_v5(vert, segs, ssect, nodes):
    v5 = vert[:4] == b'gNd5'
    size = 16 if v5 else 10
    total = mini = partnered = 0
    for at in range(0, len(segs) - size + 1, size):
        if v5:
            _, _, line, _, partner = struct.unpack_from('<IIHHI', segs, at)
            none = 0xFFFFFFFF
        else:
            _, _, line, _, partner = struct.unpack_from('<HHHHH', segs, at)
            none = 0xFFFF
        total += 1
        if line == 0xFFFF:
            mini += 1
            partnered += partner != none
    return total, mini, partnered, len(ssect) // (8 if v5 else 4), len(nodes) // (32 if v5 else 28)


def count_extended(lump):
    magic = lump[:4]
    body = lump[4:]
    if magic[:1] == b'Z':
        body = zlib.decompress(body)
    wide = magic[3:4] != b'N'
    at = 0
    _, added = struct.unpack_from('<II', body, at)
    at += 8 + 8 * added
    (subsectors,) = struct.unpack_from('<I', body, at)
    at += 4 + 4 * subsectors
    (segs,) = struct.unpack_from('<I', body, at)
    at += 4
    mini = partnered = 0
    for _ in range(segs):
        if wide:
            _, partner, line, _ = struct.unpack_from('<IIIB', body, at)
            at += 13
            none_line = 0xFFFFFFFF
        else:
            _, partner, line, _ = struct.unpack_from('<IIHB', body, at)
            at += 11
            none_line = 0xFFFF
        if line == none_line:
            mini += 1
            partnered += partner != 0xFFFFFFFF
    (nodes,) = struct.unpack_from('<I', body, at)
    return segs, mini, partnered, subsectors, nodes


def main():
    totals = [0, 0, 0, 0, 0]
    levels = 0
    entries = list(lumps(sys.argv[1]))
    for i, (name, data) in enumerate(entries):
        found = None
        if name.startswith('GL_') and name not in ('GL_VERT', 'GL_SEGS', 'GL_SSECT', 'GL_NODES', 'GL_PVS'):
            group = {n: d for n, d in entries[i + 1:i + 6]}
            if 'GL_VERT' in group and 'GL_SEGS' in group and 'GL_SSECT' in group:
                found = count_v2_v5(group['GL_VERT'], group['GL_SEGS'], group['GL_SSECT'], group.get('GL_NODES', b''))
        elif name in ('SSECTORS', 'ZNODES') and data[:4] in (b'XGLN', b'XGL2', b'XGL3', b'ZGLN', b'ZGL2', b'ZGL3'):
            found = count_extended(data)
        if found:
            levels += 1
            totals = [t + f for t, f in zip(totals, found)]
    segs, mini, partnered, subsectors, nodes = totals
    print(f'{levels} levels: {segs} GL segs, {mini} minisegs ({partnered} partnered), {subsectors} subsectors, '
          f'{nodes} nodes')


if __name__ == '__main__':
    main()
