#!/usr/bin/python3
"""Per-channel minimum, maximum, mean and RMS of every VexLogger log in a folder
tree, computed with Dask: on a local cluster, or on a dask.distributed cluster
of several machines that all see the logs at the same path.

    examples/fleet_stats.py /data/logs                              # a local cluster of 2 workers
    examples/fleet_stats.py /data/logs --workers 8
    examples/fleet_stats.py /shared/logs --scheduler tcp://10.0.0.5:8786
"""

import argparse
import collections
import pathlib
import sys
import time

import dask
import numpy as np

import vexlog

Row = collections.namedtuple("Row", "file channel label samples min max mean rms")


def find_logs(root):
    """Every finished log (*.LOG, any case) under root, in name order."""
    return sorted(p for p in pathlib.Path(root).rglob("*") if p.suffix.upper() == ".LOG" and p.is_file())


def chunk_stats(block):
    """Minimum, maximum, sum, sum of squares and count of each channel's samples
    in one chunk (channels x samples), as a channels x 5 array."""
    out = np.empty((block.shape[0], 5))
    for i, v in enumerate(block):
        # A channel with fewer samples (an instrument of a stack) ends in NaN.
        if v.size and np.isnan(v[-1]):
            v = v[~np.isnan(v)]
        if v.size:
            out[i] = (v.min(), v.max(), v.sum(), np.dot(v, v), v.size)
        else:
            out[i] = (np.inf, -np.inf, 0.0, 0.0, 0)
    return out


def fleet_stats(paths, chunk=vexlog.DEFAULT_CHUNK):
    """One Row per channel of every log. Each chunk is read once, by whichever
    worker computes it, and gives its five figures; the figures are then combined."""
    lazy, labels = [], []
    for path in paths:
        rec = vexlog.open(path)
        x = rec.to_dask(chunk=chunk)
        per_chunk = x.map_blocks(chunk_stats, chunks=(x.chunks[0], (5,) * len(x.chunks[1])), dtype=float)
        lazy.append(per_chunk)
        labels.append((path, rec.channels))
    (results,) = dask.compute(lazy)
    rows = []
    for (path, channels), stats in zip(labels, results):
        stats = stats.reshape(len(channels), -1, 5)
        for i, ch in enumerate(channels):
            s = stats[i]
            n = int(s[:, 4].sum())
            mean = s[:, 2].sum() / n if n else float("nan")
            rms = np.sqrt(s[:, 3].sum() / n) if n else float("nan")
            rows.append(Row(path, ch.number, ch.label, n, s[:, 0].min(), s[:, 1].max(), mean, rms))
    return rows


def print_table(rows, root=None):
    print("%-40s %4s %-8s %12s %10s %10s %10s %10s" % ("file", "ch", "label", "samples", "min V", "max V", "mean V", "rms V"))
    for r in rows:
        name = str(r.file.relative_to(root)) if root else r.file.name
        print(
            "%-40s %4d %-8s %12d %10.4f %10.4f %10.4f %10.4f"
            % (name, r.channel, r.label, r.samples, r.min, r.max, r.mean, r.rms)
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", help="folder searched for .LOG files, with its subfolders")
    parser.add_argument("--scheduler", help="address of a running dask.distributed scheduler")
    parser.add_argument("--workers", type=int, default=2, help="workers of the local cluster (default 2)")
    parser.add_argument("--chunk", type=int, default=vexlog.DEFAULT_CHUNK, help="samples per chunk")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    paths = find_logs(args.root)
    if not paths:
        print("no .LOG files under %s" % args.root, file=sys.stderr)
        return 1
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None))
    with client:
        print("%d logs, %s" % (len(paths), client), file=sys.stderr)
        start = time.monotonic()
        rows = fleet_stats(paths, args.chunk)
        seconds = time.monotonic() - start
    print_table(rows, pathlib.Path(args.root))
    print("%.1f s" % seconds, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
