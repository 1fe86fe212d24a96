#!/usr/bin/python3
"""Speed and memory of the Python module on large logs, with the speed of
reading the same file as the baseline (the file warm in the page cache).

    PYTHONPATH=build/python bench/python_read.py --dir /work/bench-py \\
        --make-logs build/python/vexlog-make-logs [--bytes 1G] [--dask-bytes 4G]

Writes a 16-bit, four-channel log of --bytes and, for the Dask figures,
--dask-bytes of logs (copies of it) into --dir, and removes them at the end
unless --keep. Each figure is measured in a process of its own, so that its
memory is its own. Prints one "name: value" per line: figures, baselines, ratios.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

PIECE = 16 << 20  # bytes per read of the baseline
NUMPY_PIECE = 1 << 24  # samples per piece of the single-process statistics


def size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(float(text[:-1]) * units[text[-1].upper()]) if text[-1].upper() in units else int(text)


def memory():
    """Resident anonymous memory of this process (what it allocated, not the page
    cache of files it maps) and its peak resident set, in bytes."""
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    kib = lambda key: int(fields[key].split()[0]) * 1024
    return kib("RssAnon"), kib("VmHWM")


def read_file(path):
    buf = bytearray(PIECE)
    view = memoryview(buf)
    total = 0
    with open(path, "rb", buffering=0) as f:
        while True:
            n = f.readinto(view)
            if not n:
                return total
            total += n


def measure(what, path):
    """One figure, in this process: seconds, the arrays' bytes and the memory grown."""
    import numpy as np

    import vexlog

    rec = vexlog.open(path)
    anon_before, _ = memory()
    start = time.perf_counter()
    if what == "read":
        nbytes = read_file(path)
    elif what == "read-new":
        # The whole file into new memory, as numpy.fromfile would read it.
        with open(path, "rb") as f:
            data = f.read()
        nbytes = len(data)
    elif what == "codes-view":
        # The codes as the module hands them over (views of the mapped file),
        # each read once by numpy.
        arrays = [rec.codes(c.number) for c in rec.channels]
        checks = [int(a.max()) for a in arrays]
        nbytes = sum(a.nbytes for a in arrays)
    elif what == "codes-copy":
        # The codes into arrays of numpy's own.
        arrays = [np.array(rec.codes(c.number)) for c in rec.channels]
        nbytes = sum(a.nbytes for a in arrays)
    elif what == "volts":
        arrays = [rec.volts(rec.channels[0].number)]
        nbytes = arrays[0].nbytes
    seconds = time.perf_counter() - start
    anon_after, peak = memory()
    return {"seconds": seconds, "array_bytes": nbytes, "grown": anon_after - anon_before, "peak_rss": peak}


def numpy_stats(paths):
    """Per-channel min, max, mean and RMS of every log, one process, in pieces."""
    import numpy as np

    import vexlog

    start = time.perf_counter()
    for path in paths:
        rec = vexlog.open(path)
        for ch in rec.channels:
            lo, hi, total, squares = np.inf, -np.inf, 0.0, 0.0
            for first in range(0, ch.n_samples, NUMPY_PIECE):
                v = rec.volts(ch.number, first, first + NUMPY_PIECE)
                lo, hi = min(lo, v.min()), max(hi, v.max())
                total += v.sum()
                squares += np.dot(v, v)
    return time.perf_counter() - start


def dask_stats(paths, workers):
    from dask.distributed import Client, LocalCluster

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
    import fleet_stats

    with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None) as cluster, Client(cluster):
        start = time.perf_counter()
        fleet_stats.fleet_stats(paths, chunk=1 << 22)
        return time.perf_counter() - start


def child(args):
    """Runs one measurement in a fresh process and returns its result."""
    out = subprocess.run(
        [sys.executable, __file__] + args, check=True, capture_output=True, text=True, env=os.environ
    ).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--measure":
        what, path = sys.argv[2], sys.argv[3]
        if what == "numpy-stats":
            print(json.dumps({"seconds": numpy_stats(sys.argv[3:])}))
        elif what == "dask-stats":
            print(json.dumps({"seconds": dask_stats(sys.argv[4:], int(sys.argv[3]))}))
        else:
            print(json.dumps(measure(what, path)))
        return 0

    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True, help="folder for the logs (large and fast)")
    parser.add_argument("--make-logs", required=True, help="the vexlog-make-logs tool of the build")
    parser.add_argument("--bytes", default="1G", help="sample bytes of the log (default 1G)")
    parser.add_argument("--dask-bytes", default="4G", help="bytes of logs for the Dask figures (default 4G)")
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3, help="runs of each figure; the best counts")
    parser.add_argument("--keep", action="store_true", help="leave the logs in --dir")
    args = parser.parse_args()

    folder = pathlib.Path(args.dir)
    folder.mkdir(parents=True, exist_ok=True)
    log = folder / "bench16_4ch.LOG"
    made = []
    try:
        if not log.exists():
            subprocess.run([args.make_logs, "big", str(log), "16", "4", str(size(args.bytes))], check=True)
            made.append(log)
        file_bytes = log.stat().st_size
        read_file(log)  # warm

        best = {}
        for what in ("read", "read-new", "codes-view", "codes-copy", "volts"):
            runs = [child(["--measure", what, str(log)]) for _ in range(args.runs)]
            best[what] = min(runs, key=lambda r: r["seconds"])
        speed = lambda what: file_bytes / best[what]["seconds"] / 1e6
        mib = lambda n: n / (1 << 20)
        for what in ("codes-view", "codes-copy", "volts"):
            r = best[what]
            print("python_%s_MBps: %.0f" % (what.replace("-", "_"), speed(what)))
            print("python_%s_array_MiB: %.0f" % (what.replace("-", "_"), mib(r["array_bytes"])))
            print("python_%s_memory_grown_MiB: %.0f" % (what.replace("-", "_"), mib(r["grown"])))
            print("python_%s_peak_rss_MiB: %.0f" % (what.replace("-", "_"), mib(r["peak_rss"])))
        print("file_bytes: %d" % file_bytes)
        # Reading the warm file in 16 MiB pieces into one buffer, and into new memory.
        print("baseline_read_warm_MBps: %.0f" % speed("read"))
        print("baseline_read_warm_into_new_memory_MBps: %.0f" % speed("read-new"))
        for what in ("codes-view", "codes-copy", "volts"):
            print("ratio_%s_to_read: %.2f" % (what.replace("-", "_"), speed(what) / speed("read")))
            print("ratio_%s_to_read_into_new_memory: %.2f" % (what.replace("-", "_"), speed(what) / speed("read-new")))

        # Dask: copies of the log up to --dask-bytes.
        paths = [log]
        while len(paths) * file_bytes < size(args.dask_bytes):
            copy = folder / ("bench16_4ch_copy%d.LOG" % len(paths))
            if not copy.exists():
                shutil.copyfile(log, copy)
                made.append(copy)
            paths.append(copy)
        for p in paths:
            read_file(p)
        names = [str(p) for p in paths]
        numpy_seconds = min(child(["--measure", "numpy-stats"] + names)["seconds"] for _ in range(args.runs))
        dask_seconds = min(
            child(["--measure", "dask-stats", str(args.workers)] + names)["seconds"] for _ in range(args.runs)
        )
        print("dask_stats_seconds: %.2f" % dask_seconds)
        print("dask_stats_bytes: %d" % (len(paths) * file_bytes))
        print("dask_workers: %d" % args.workers)
        print("baseline_numpy_stats_seconds: %.2f" % numpy_seconds)
        print("ratio_dask_to_numpy_time: %.2f" % (dask_seconds / numpy_seconds))
    finally:
        if not args.keep:
            for p in made:
                p.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main())
