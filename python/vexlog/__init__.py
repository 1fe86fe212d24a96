"""VexLogger log files as numpy arrays, read by the program's own log reader.

    import vexlog
    rec = vexlog.open("run_2026-12-16T143000_0.LOG")
    v = rec.volts(1)                       # channel 1 in volts
    t = rec.time()                         # seconds since the start

``vexlog.open(path, join=True)`` reads the whole run a file belongs to (its
segments and, for a stacked run, every instrument) as the exports join it.
``vexlog.to_dask(path)`` gives a lazily read ``dask.array`` (channels x
samples) for logs larger than memory or a ``dask.distributed`` cluster.
"""

import collections
import datetime
import functools
import warnings

import numpy as np

from ._vexlog import LogError, _Recording

__all__ = ["open", "to_dask", "Recording", "Channel", "Segment", "LogError", "LogWarning"]


class LogWarning(UserWarning):
    """A log that was never finalised or was cut short: only its whole frames are read."""


Channel = collections.namedtuple("Channel", "number label unit color n_samples")
Channel.__doc__ = """A recorded channel: its number as in the exports (continuing over the
instruments of a stack), label, unit, colour ("#rrggbb") and its samples."""

Segment = collections.namedtuple("Segment", "files start n_samples")
Segment.__doc__ = """A segment of the recording: its files (one per instrument of a stack),
its first sample number in the recording and its samples."""

# Default samples per chunk of to_dask.
DEFAULT_CHUNK = 1 << 21


class Recording:
    """One log file, or a whole run, opened by vexlog.open()."""

    def __init__(self, path, join=False, allow_gaps=False):
        self.path = str(path)
        self.join = bool(join)
        self.allow_gaps = bool(allow_gaps)
        self._r = _Recording(self.path, self.join, self.allow_gaps)
        self.notes = list(self._r.notes)
        for note in self.notes:
            warnings.warn(note, LogWarning, stacklevel=3)
        self.channels = [Channel(*c) for c in self._r.channels]
        self._index = {c.number: i for i, c in enumerate(self.channels)}
        self.segments = [Segment(*s) for s in self._r.segments]
        self.sample_rate = self._r.sample_rate
        self.n_samples = self._r.n_samples
        us = self._r.start_micros
        # The time in the file name is the recording computer's local time.
        self.start_time = (
            None
            if us is None
            else datetime.datetime.fromtimestamp(us / 1e6, datetime.timezone.utc).astimezone()
        )

    def __reduce__(self):
        return (_reopen, (self.path, self.join, self.allow_gaps))

    def __repr__(self):
        numbers = ", ".join(str(c.number) for c in self.channels)
        return "<vexlog.Recording %r: channels %s, %d samples at %d S/s>" % (
            self.path,
            numbers,
            self.n_samples,
            self.sample_rate,
        )

    def channel(self, number):
        """The Channel of a channel number."""
        return self.channels[self._channel_index(number)]

    def _channel_index(self, number):
        try:
            return self._index[int(number)]
        except (KeyError, ValueError, TypeError):
            known = ", ".join(str(c.number) for c in self.channels)
            raise KeyError("there is no recorded channel %r (recorded: %s)" % (number, known)) from None

    @staticmethod
    def _range(n, start, stop, step):
        step = 1 if step is None else int(step)
        if step < 1:
            raise ValueError("step must be 1 or more")
        first, end, step = slice(start, stop, step).indices(n)
        count = max(0, (end - first + step - 1) // step)
        return first, count, step

    def codes(self, channel, start=0, stop=None, step=1):
        """Raw sample codes of a channel: uint8 (8 bits), uint16 (12 and 16 bits; 12-bit
        codes fill the upper bits) or int32. Where the file keeps the codes as whole bytes
        or words the array is a read-only view of the memory-mapped file; otherwise they
        are decoded in pieces."""
        i = self._channel_index(channel)
        first, count, step = self._range(self.channels[i].n_samples, start, stop, step)
        return self._r.codes(i, first, count, step)

    def volts(self, channel, start=0, stop=None, step=1):
        """Samples of a channel in volts (float64), each segment by its own conversion."""
        i = self._channel_index(channel)
        first, count, step = self._range(self.channels[i].n_samples, start, stop, step)
        return self._r.volts(i, first, count, step)

    def time(self, start=0, stop=None, step=1):
        """Seconds since the start of the recording of samples start, start + step, ...
        as the exports' time column gives them (a joined run with missing segments jumps)."""
        first, count, step = self._range(self.n_samples, start, stop, step)
        return self._r.times(first, count, step)

    def _block(self, start, stop):
        # Volts of every channel for samples start .. stop - 1; NaN where a
        # channel (an instrument of a stack) has no sample.
        out = np.empty((len(self.channels), stop - start))
        for row, ch in enumerate(self.channels):
            n = max(0, min(stop, ch.n_samples) - start)
            self._r.volts(row, start, n, 1, out[row, :n])
            out[row, n:] = np.nan
        return out

    def to_dask(self, chunk=DEFAULT_CHUNK):
        """Volts of every channel as a dask.array (channels x samples), read lazily."""
        return _dask_array(self, chunk)

    def to_xarray(self, chunk=None):
        """Volts as an xarray.DataArray (channel x time) with the channels' numbers,
        labels, units and colours; with chunk, backed by a lazily read dask array."""
        import xarray

        data = self._block(0, self.n_samples) if chunk is None else self.to_dask(chunk)
        return xarray.DataArray(
            data,
            dims=("channel", "time"),
            coords={
                "channel": [c.number for c in self.channels],
                "time": self.time(),
                "label": ("channel", [c.label for c in self.channels]),
                "unit": ("channel", [c.unit for c in self.channels]),
                "color": ("channel", [c.color for c in self.channels]),
            },
            name="volts",
            attrs={
                "units": "V",
                "sample_rate": self.sample_rate,
                "start_time": "" if self.start_time is None else self.start_time.isoformat(),
                "source": self.path,
            },
        )


def open(path, join=False, allow_gaps=False):
    """Opens a log file; with join=True the whole run it belongs to (its segments and,
    for a stacked run, every instrument's files), as the exports join it. A run with a
    missing segment raises LogError unless allow_gaps=True. A file that cannot be read
    as a log raises LogError; an unfinished or cut log warns (LogWarning) and reads its
    whole frames."""
    return Recording(path, join=join, allow_gaps=allow_gaps)


def _reopen(path, join, allow_gaps):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LogWarning)
        return Recording(path, join=join, allow_gaps=allow_gaps)


# Each worker process opens a recording once for all the chunks it reads.
@functools.lru_cache(maxsize=64)
def _cached(path, join, allow_gaps):
    return _reopen(path, join, allow_gaps)


def _read_block(path, join, allow_gaps, start, stop):
    return _cached(path, join, allow_gaps)._block(start, stop)


def _dask_array(rec, chunk):
    import dask.array as da
    from dask.highlevelgraph import HighLevelGraph

    chunk = int(chunk)
    if chunk < 1:
        raise ValueError("chunk must be 1 or more")
    n, channels = rec.n_samples, len(rec.channels)
    starts = list(range(0, n, chunk)) or [0]
    name = "vexlog-%s" % da.core.tokenize(rec.path, rec.join, rec.allow_gaps, n, chunk)
    graph = {
        (name, 0, j): (_read_block, rec.path, rec.join, rec.allow_gaps, s, min(n, s + chunk))
        for j, s in enumerate(starts)
    }
    sizes = tuple(min(n, s + chunk) - s for s in starts)
    return da.Array(HighLevelGraph.from_collections(name, graph), name, ((channels,), sizes), dtype=np.float64)


def to_dask(path, chunk=DEFAULT_CHUNK, join=False, allow_gaps=False):
    """Volts of every channel of a log (or with join=True its whole run) as a dask.array
    of channels x samples, chunked along the samples. The chunks are read when computed,
    by whichever worker computes them: on a dask.distributed cluster every worker must see
    the file at the same path (a shared file system) and have vexlog installed."""
    return _dask_array(open(path, join=join, allow_gaps=allow_gaps), chunk)
