"""Logs written by the core's own writer (vexlog-make-logs) and their CSV
export by vexlog-convert: what the module reads must equal what the program
exports."""

import os
import pathlib
import subprocess

import numpy as np
import pytest


def _tool(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        pytest.fail("%s must name the built tool (ctest sets it)" % name)
    return path


@pytest.fixture(scope="session")
def logs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("logs")
    subprocess.run([_tool("VEX_MAKE_LOGS"), "fixtures", str(folder)], check=True)
    return folder


class Export:
    """The CSV export of a log: times in seconds, values in volts, one column per channel."""

    def __init__(self, path, folder, join=False, allow_gaps=False):
        out = pathlib.Path(folder) / ("%s.%d.csv" % (pathlib.Path(path).name, len(os.listdir(folder))))
        args = [_tool("VEX_CONVERT"), "--timestamp", "--time", "s", "--voltage-unit", "V", "--header"]
        args += ["--join"] if join else []
        args += ["--allow-gaps"] if allow_gaps else []
        result = subprocess.run(args + ["-o", str(out), str(path)], capture_output=True, text=True)
        assert out.exists(), result.stderr
        self.stderr = result.stderr
        with open(out, newline="") as f:
            header = f.readline().strip().split(",")
        # "CH 6 (V)" -> 6
        self.numbers = [int(h.split()[1]) for h in header[1:]]
        table = np.genfromtxt(out, delimiter=",", skip_header=1, ndmin=2)
        self.time = table[:, 0]
        self.columns = {n: table[:, i + 1] for i, n in enumerate(self.numbers)}


@pytest.fixture
def export(tmp_path):
    return lambda path, **kw: Export(path, tmp_path, **kw)
