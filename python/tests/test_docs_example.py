"""The cluster example of docs/python.md, run as the script a reader would save it as, on a
few generated photos: it must start its cluster once (the workers import the script again)
and write the tool's files."""

from __future__ import annotations

import os
import re
import signal
import subprocess

import pytest
from PIL import Image

import effects as e
from conftest import REPO, make_picture, run_tool

pytestmark = pytest.mark.skipif(not hasattr(e, "load"), reason="built without Effects::io")


def _cluster_example() -> str:
    text = (REPO / "docs" / "python.md").read_text()
    blocks = [b for b in re.findall(r"```python\n(.*?)```", text, re.S) if "LocalCluster" in b]
    assert len(blocks) == 1, "docs/python.md should have one example with a LocalCluster"
    return blocks[0]


def test_the_cluster_example_runs_as_a_script(tool, tmp_path):
    pytest.importorskip("distributed")
    (tmp_path / "photos").mkdir()
    names = ["a.jpg", "b.jpg", "c.jpg"]
    for seed, name in enumerate(names):
        rgb = e.to_rgba(make_picture(14, 18, seed=seed))[..., :3]
        Image.fromarray(rgb, "RGB").save(tmp_path / "photos" / name, quality=90)
    script = tmp_path / "example.py"
    script.write_text(_cluster_example())
    # Without the guard the workers fail to start and the script waits for them: that fails
    # here (the whole group, workers too, stopped) rather than stalling the suite.
    p = subprocess.Popen(["/usr/bin/python3", str(script)], cwd=tmp_path, env=dict(os.environ),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    try:
        out, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        pytest.fail(f"the example did not finish: {err[-2000:]}")
    assert p.returncode == 0, err
    assert out == f"{len(names)} files in out/\n"
    for name in names:
        theirs = tmp_path / f"tool-{name}"
        run_tool(tool, "blur", "--radius", "5", tmp_path / "photos" / name, theirs)
        assert (tmp_path / "out" / name).read_bytes() == theirs.read_bytes(), name
