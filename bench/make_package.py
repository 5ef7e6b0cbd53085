#!/usr/bin/env python3
"""Writes a data package for the unpacking benchmark: about SIZE_MB of deflated files, many small
ones (sources, scripts, resources) and a few large ones (libraries), each about half compressible.

Usage: make_package.py PACKAGE SIZE_MB
"""
import random
import sys
import zipfile


def content(rng, size):
    # Alternating runs of random bytes and repeated text: deflate halves it, as with program files.
    parts, left = [], size
    words = b"QOR automation designer robot package module runtime "
    while left > 0:
        run = min(left, rng.randint(256, 8192))
        parts.append(rng.randbytes(run // 2) + (words * (run // len(words) + 1))[: run - run // 2])
        left -= run
    return b"".join(parts)


def main():
    path, size_mb = sys.argv[1], int(sys.argv[2])
    rng = random.Random(2026)
    total = size_mb * 1048576
    large = [total // 8] * 4  # half the bytes in four large files
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as package:
        for i, size in enumerate(large):
            package.writestr("Studio/bin/library%d.dll" % i, content(rng, size))
        written, i = sum(large), 0
        while written < total:
            size = rng.randint(1024, 64 * 1024)
            package.writestr("Python/Lib/module%03d/file%05d.py" % (i % 300, i), content(rng, size))
            written += size
            i += 1


if __name__ == "__main__":
    main()
