#!/usr/bin/python3
"""The HDF5 export's baseline: the codes of an exported file written again
with h5py, gzip level 1 and the shuffle filter, in chunks of the same size.

    bench/h5py_gzip_baseline.py EXPORT.h5 OUTPUT.h5

Reads every dataset of EXPORT.h5 into memory first (not timed), then times
creating OUTPUT.h5 with the same datasets, and removes it. Prints
"h5py_seconds: S" and "h5py_MB: M" (the codes' size).
"""

import os
import sys
import time

import h5py


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    with h5py.File(source, "r") as f:
        columns = [(name, f[name][()], f[name].chunks) for name in f]
    codes = sum(data.nbytes for _, data, _ in columns)
    start = time.perf_counter()
    with h5py.File(target, "w") as out:
        for name, data, chunks in columns:
            out.create_dataset(name, data=data, chunks=chunks, compression="gzip",
                               compression_opts=1, shuffle=True)
    seconds = time.perf_counter() - start
    os.remove(target)
    print(f"h5py_seconds: {seconds:.3f}")
    print(f"h5py_MB: {codes / (1 << 20):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
