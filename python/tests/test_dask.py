"""Dask on a LocalCluster computes what numpy computes on the whole array."""

import runpy
import types
import pathlib

import numpy as np
import pytest

import vexlog

from test_values import JOINED, STACK

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "fleet_stats.py"


@pytest.fixture(scope="module")
def client():
    # Two workers in this process: quick to start, the same on a loaded machine.
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as c:
        yield c


def whole(rec):
    return np.vstack([rec.volts(c.number) for c in rec.channels])


@pytest.mark.parametrize(
    "name,join",
    [(JOINED, True), (STACK, True), ("roll12_3ch.LOG", False), ("triggered8.LOG", False)],
)
def test_dask_statistics_equal_numpy(logs, client, name, join):
    rec = vexlog.open(logs / name, join=join)
    ref = whole(rec)
    arr = vexlog.to_dask(logs / name, chunk=7001, join=join)
    assert arr.shape == ref.shape
    assert arr.chunks[1][0] == min(7001, rec.n_samples)
    lo, hi, mean, rms, all_of_it = client.compute(
        [arr.min(axis=1), arr.max(axis=1), arr.mean(axis=1), da.sqrt((arr**2).mean(axis=1)), arr], sync=True
    )
    np.testing.assert_array_equal(all_of_it, ref)
    np.testing.assert_array_equal(lo, ref.min(axis=1))
    np.testing.assert_array_equal(hi, ref.max(axis=1))
    np.testing.assert_allclose(mean, ref.mean(axis=1), rtol=1e-12, atol=1e-15)
    np.testing.assert_allclose(rms, np.sqrt((ref**2).mean(axis=1)), rtol=1e-12)


def test_fleet_stats_example(logs, client, capsys):
    fleet_stats = types.SimpleNamespace(**runpy.run_path(str(EXAMPLE), run_name="fleet_stats"))
    paths = fleet_stats.find_logs(logs)
    # Only finished logs; the unfinished .tmp is left out.
    assert [p.name for p in paths] == sorted(p.name for p in logs.glob("*.LOG"))
    rows = fleet_stats.fleet_stats(paths, chunk=10000)
    for name in ("roll16_4ch.LOG", "S_2026-05-02T090000_dev2_0.LOG"):
        ref = whole(vexlog.open(logs / name))
        mine = [r for r in rows if r.file.name == name]
        assert len(mine) == len(ref)
        for r, values in zip(mine, ref):
            assert r.samples == len(values)
            assert (r.min, r.max) == (values.min(), values.max())
            np.testing.assert_allclose([r.mean, r.rms], [values.mean(), np.sqrt((values**2).mean())], rtol=1e-12)
    fleet_stats.print_table(rows)
    out = capsys.readouterr().out
    assert "roll16_4ch.LOG" in out and "rms" in out.splitlines()[0]
