"""Damaged logs raise LogError in the program's words; unfinished and cut logs
read their whole frames with a warning, as the exports do."""

import numpy as np
import pytest

import vexlog

from test_values import assert_volts_equal

# what is done to a good log, the program's words for it
DAMAGE = [
    (lambda good: b"Timestamp,Ch 1 (V)\r\n0,1\r\n", "not a log file (code 1)"),
    (lambda good: (16).to_bytes(4, "big") + good[4:], "written in a newer header format than this program reads (code 3)"),
    (lambda good: good[:30], "ends inside its header, parameters or data descriptor (code 6)"),
    (lambda good: b"", "ends inside its header, parameters or data descriptor (code 6)"),
    (None, "cannot be opened for reading (code 5)"),
]


@pytest.mark.parametrize("damage,words", DAMAGE)
def test_damaged_logs_raise_log_error(logs, tmp_path, damage, words):
    path = tmp_path / "damaged.LOG"
    if damage is not None:
        path.write_bytes(damage((logs / "roll16_2ch.LOG").read_bytes()))
    with pytest.raises(vexlog.LogError) as caught:
        vexlog.open(path)
    assert str(caught.value) == "%s: %s" % (path, words)
    with pytest.raises(vexlog.LogError):
        vexlog.to_dask(path)


def test_a_run_with_a_missing_segment(logs):
    with pytest.raises(vexlog.LogError, match=r"segment 1 of the run \(G_\*_1.LOG, between .*\) is missing"):
        vexlog.open(logs / "G_2026-05-01T110000_0.LOG", join=True)


def test_unfinished_segment_reads_its_whole_frames(logs, export):
    path = logs / "U_2026-05-03T080000_0.tmp"
    with pytest.warns(vexlog.LogWarning, match="unfinished segment .*7777 samples per channel"):
        rec = vexlog.open(path)
    exp = export(path)
    assert rec.n_samples == 7777
    assert_volts_equal(rec.volts(1), exp.columns[1])


@pytest.mark.parametrize("cut", [1, 3, 4000])
def test_cut_log_reads_the_frames_before_the_cut(logs, tmp_path, export, cut):
    good = (logs / "roll16_2ch.LOG").read_bytes()
    path = tmp_path / "cut.LOG"
    path.write_bytes(good[:-cut])
    with pytest.warns(vexlog.LogWarning, match="cut short"):
        rec = vexlog.open(path)
    whole = vexlog.open(logs / "roll16_2ch.LOG")
    # Two 16-bit channels: 4 bytes a frame; a frame cut in half is left out.
    assert rec.n_samples == whole.n_samples - (cut + 3) // 4
    exp = export(path)
    assert "cut short" in exp.stderr
    for ch in rec.channels:
        assert_volts_equal(rec.volts(ch.number), exp.columns[ch.number])
        np.testing.assert_array_equal(rec.codes(ch.number), whole.codes(ch.number)[: rec.n_samples])
