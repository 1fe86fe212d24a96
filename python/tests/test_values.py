"""Every value the module reads equals the program's CSV export of the same log."""

import contextlib
import datetime
import pickle

import numpy as np
import pytest

import vexlog

JOINED = "J_2026-05-01T100100_1.LOG"  # three segments, opened from the middle one
STACK = "S_2026-05-02T090000_dev2_0.LOG"  # two instruments, two segments, opened from the second

# name, join, allow_gaps
EXPORTS = [
    ("roll8_4ch.LOG", False, False),
    ("roll8_3ch.LOG", False, False),
    ("roll12_1ch.LOG", False, False),
    ("roll12_3ch.LOG", False, False),  # two 36-bit frames per group
    ("roll12_4ch.LOG", False, False),
    ("roll16_1ch.LOG", False, False),
    ("roll16_2ch.LOG", False, False),
    ("roll16_4ch.LOG", False, False),
    ("triggered8.LOG", False, False),  # a start index and a time before the trigger
    (JOINED, True, False),
    ("J_2026-05-01T100200_2.LOG", False, False),  # one segment of the run alone
    (STACK, True, False),
    ("S_2026-05-02T090000_dev1_0.LOG", False, False),  # the head's own file
    ("G_2026-05-01T110200_2.LOG", True, True),  # segment 1 missing: the time jumps over it
]


def assert_volts_equal(actual, exported):
    # The export writes 9 significant digits.
    np.testing.assert_allclose(actual, exported, rtol=6e-9, atol=1e-12)


@pytest.mark.parametrize("name,join,allow_gaps", EXPORTS)
def test_values_equal_csv_export(logs, export, name, join, allow_gaps):
    gap = pytest.warns(vexlog.LogWarning, match="is missing: the time jumps over it")
    with gap if allow_gaps else contextlib.nullcontext():
        rec = vexlog.open(logs / name, join=join, allow_gaps=allow_gaps)
    exp = export(logs / name, join=join, allow_gaps=allow_gaps)
    assert [c.number for c in rec.channels] == exp.numbers
    assert rec.n_samples == len(exp.time)
    # The time column has 12 significant digits.
    np.testing.assert_allclose(rec.time(), exp.time, rtol=1e-11, atol=1e-15)
    for ch in rec.channels:
        assert ch.n_samples == rec.n_samples
        assert_volts_equal(rec.volts(ch.number), exp.columns[ch.number])


# name, dtype, codes mapped from the file without a copy
LAYOUTS = [
    ("roll8_4ch.LOG", np.uint8, True),
    ("roll8_3ch.LOG", np.uint8, True),
    ("roll12_1ch.LOG", np.uint16, False),
    ("roll12_3ch.LOG", np.uint16, False),
    ("roll12_4ch.LOG", np.uint16, False),
    ("roll16_1ch.LOG", np.uint16, True),
    ("roll16_4ch.LOG", np.uint16, True),
    ("triggered8.LOG", np.int32, False),
]


@pytest.mark.parametrize("name,dtype,mapped", LAYOUTS)
def test_codes_turn_into_the_volts(logs, name, dtype, mapped):
    rec = vexlog.open(logs / name)
    for ch in rec.channels:
        codes = rec.codes(ch.number)
        volts = rec.volts(ch.number)
        assert codes.dtype == dtype
        assert len(codes) == ch.n_samples
        # A view of the mapped file is read-only and owns nothing.
        assert (not codes.flags.writeable and not codes.flags.owndata) == mapped
        if dtype == np.uint16 and "12" in name:
            assert (codes % 16 == 0).all()  # 12 bits in the upper bits, as the HDF5 export stores them
        # One conversion per segment: volts are a straight line over the codes.
        lo, hi = np.argmin(codes), np.argmax(codes)
        assert codes[hi] > codes[lo]
        scale = (volts[hi] - volts[lo]) / (float(codes[hi]) - float(codes[lo]))
        np.testing.assert_allclose(volts, volts[lo] + (codes.astype(float) - float(codes[lo])) * scale, atol=1e-9)


# name, join, start, stop, step
SLICES = [
    (JOINED, True, 59990, 60010, 1),  # over a segment boundary
    (JOINED, True, 60001, 61000, 3),  # inside one segment: a view of that file
    (JOINED, True, -100, None, 1),
    (JOINED, True, 7, None, 1000),  # far apart samples
    (STACK, True, 59999, 60003, 1),
    ("roll12_3ch.LOG", False, 1, 30001, 2),  # odd samples of paired 36-bit frames
    ("roll12_1ch.LOG", False, 29999, 40000, 1),  # past the end
    ("roll16_4ch.LOG", False, 5, 25, 3),
    ("roll8_3ch.LOG", False, 0, 0, 1),  # nothing
    ("triggered8.LOG", False, 4990, None, 2),
]


@pytest.mark.parametrize("name,join,start,stop,step", SLICES)
def test_ranges_are_slices_of_the_whole(logs, export, name, join, start, stop, step):
    rec = vexlog.open(logs / name, join=join)
    exp = export(logs / name, join=join)
    part = slice(start, stop, step)
    np.testing.assert_allclose(rec.time(start, stop, step), exp.time[part], rtol=1e-11, atol=1e-15)
    for ch in rec.channels:
        np.testing.assert_array_equal(rec.codes(ch.number, start, stop, step), rec.codes(ch.number)[part])
        assert_volts_equal(rec.volts(ch.number, start, stop, step), exp.columns[ch.number][part])


def test_metadata(logs):
    rec = vexlog.open(logs / JOINED, join=True)
    assert rec.sample_rate == 1000
    assert [(s.start, s.n_samples) for s in rec.segments] == [(0, 60000), (60000, 60000), (120000, 1234)]
    assert [s.files[0].rsplit("/", 1)[1] for s in rec.segments] == [
        "J_2026-05-01T100000_0.LOG",
        JOINED,
        "J_2026-05-01T100200_2.LOG",
    ]
    # The name's time, taken as the local time of the recording computer.
    assert rec.start_time.tzinfo is not None
    assert rec.start_time == datetime.datetime(2026, 5, 1, 10, 0, 0).astimezone()
    assert vexlog.open(logs / "roll8_4ch.LOG").start_time is None

    stack = vexlog.open(logs / STACK, join=True)
    assert [len(s.files) for s in stack.segments] == [2, 2]
    assert [(c.number, c.label, c.unit) for c in stack.channels] == [
        (1, "CH 1", "V"),
        (2, "CH 2", "V"),
        (6, "CH 6", "V"),
        (7, "CH 7", "V"),
    ]
    assert all(c.color.startswith("#") and len(c.color) == 7 for c in stack.channels)
    assert len({c.color for c in stack.channels}) == 4
    with pytest.raises(KeyError, match="recorded: 1, 2, 6, 7"):
        stack.volts(3)
    with pytest.raises(ValueError):
        stack.codes(1, step=0)


def test_a_recording_pickles_as_its_path(logs):
    rec = vexlog.open(logs / STACK, join=True)
    back = pickle.loads(pickle.dumps(rec))
    assert back.channels == rec.channels
    np.testing.assert_array_equal(back.volts(7), rec.volts(7))


def test_to_xarray(logs):
    xarray = pytest.importorskip("xarray")
    rec = vexlog.open(logs / STACK, join=True)
    for arr in (rec.to_xarray(), rec.to_xarray(chunk=5000)):
        assert isinstance(arr, xarray.DataArray)
        assert arr.dims == ("channel", "time")
        assert list(arr.channel.values) == [1, 2, 6, 7]
        assert list(arr.label.values) == ["CH 1", "CH 2", "CH 6", "CH 7"]
        np.testing.assert_array_equal(arr.time.values, rec.time())
        np.testing.assert_array_equal(arr.sel(channel=6).values, rec.volts(6))
        assert arr.attrs["sample_rate"] == 1000
