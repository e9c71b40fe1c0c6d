"""
Helpers for scenario tests. Scenarios are built by builder scripts run as
processes of their own (a scenario built inside pytest would record pytest
as its main script) and driven through their entry points, because only
the real two-process road shows faults of loading and of the job runner.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap
import uuid
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
LOCAL_SUBMIT = REPO / "examples" / "submit" / "local.sh"
SLURM_SUBMIT = REPO / "examples" / "submit" / "slurm.py"
SLURM_SERVICE = REPO / "tests" / "services" / "slurm.sh"
TIMEOUT = 120


def child_env(**extra):
    """The environment of every child: this interpreter's folder first on
    PATH, so the entry points' ``python3`` is the one brantle is installed in."""
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    env.pop("PYTHONPATH", None)
    env.update(extra)
    return env


def run(args, cwd, timeout=TIMEOUT, env=None, check=False):
    result = subprocess.run([str(a) for a in args], cwd=str(cwd), capture_output=True,
                            timeout=timeout, env=env or child_env())
    if check and result.returncode != 0:
        raise AssertionError("command failed: %r\nstdout:\n%s\nstderr:\n%s" % (
            args, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")))
    return result


def need_or_skip(condition, why):
    """Missing services fail under CI and skip on a developer's machine."""
    if condition:
        return
    if os.environ.get("CI"):
        pytest.fail(why)
    pytest.skip(why)


FAKE_SOLVER = r"""#!/usr/bin/env python3
# Fake solver: behaviour chosen by the instance file's first line, a Python
# dict literal: {"lines": [...], "raw": "hex", "stderr": "...", "sleep": s,
# "spin": s, "exit": n}. Prints the instance and seed it was given.
import ast, os, sys, time
instance, seed = sys.argv[1], sys.argv[2]
spec = {}
with open(instance) as f:
    first = f.readline()
if first.startswith("c spec "):
    spec = ast.literal_eval(first[len("c spec "):])
out = sys.stdout.buffer
for line in spec.get("lines", ["s SATISFIABLE\n", "v 1 -2 0\n"]):
    out.write(line.replace("@SEED", seed).encode())
    out.flush()
if "raw" in spec:
    out.write(bytes.fromhex(spec["raw"]))
    out.flush()
if "stderr" in spec:
    sys.stderr.write(spec["stderr"])
    sys.stderr.flush()
if "spin" in spec:
    end = time.process_time() + spec["spin"]
    while time.process_time() < end:
        pass
time.sleep(spec.get("sleep", 0))
if spec.get("after"):
    out.write(spec["after"].encode())
    out.flush()
sys.exit(spec.get("exit", 0))
"""

RECORDING_SUBMIT = """#!/bin/sh
# Records how it was started (its argument vector, one word per line, then
# its working directory and whether both log folders exist), runs nothing.
for a in "$0" "$@"; do printf '%s\\n' "$a" >> "{record}"; done
pwd >> "{record}"
if [ -d "$(dirname "$4")" ] && [ -d "$(dirname "$5")" ]; then echo folders >> "{record}"; fi
printf '\\n' >> "{record}"
exit {status}
"""


class Experiment:
    """A folder with instances, a fake solver, submit scripts and builder scripts."""

    def __init__(self, root: Path):
        self.root = root
        self.inst = root / "inst"
        self.inst.mkdir()
        self.solver = root / "fake_solver.py"
        self.solver.write_text(FAKE_SOLVER)
        self.solver.chmod(0o755)
        self.record = root / "submitted.txt"

    def instance(self, name, spec=None, body="p cnf 2 1\n1 2 0\n"):
        path = self.inst / name
        path.parent.mkdir(parents=True, exist_ok=True)
        head = "c spec " + repr(spec) + "\n" if spec is not None else ""
        path.write_text(head + body)
        return path

    def recording_submit(self, status=0):
        path = self.root / "record_submit.sh"
        path.write_text(RECORDING_SUBMIT.format(record=self.record, status=status))
        path.chmod(0o755)
        return path

    def submitted(self):
        """What the recording submit script saw, one list per start: its 11
        words, its working directory and "folders" when both log folders
        existed."""
        if not self.record.exists():
            return []
        blocks = self.record.read_text().split("\n\n")
        return [b.split("\n") for b in blocks if b]

    def build(self, body, scenario="exp", prelude="", check=True):
        """Write a builder script with a unique stem and run it. ``body`` runs
        under the main-program guard with ``scenario_dir`` bound; ``prelude``
        is top-level code (solver functions, black-box classes)."""
        stem = "builder_" + uuid.uuid4().hex[:12]
        script = self.root / (stem + ".py")
        script.write_text(
            "import sys\n"
            "from brantle.blackbox import *\n"
            "from brantle.running import RunningScenario\n"
            + textwrap.dedent(prelude) + "\n"
            "if __name__ == '__main__':\n"
            "    scenario_dir = sys.argv[1]\n"
            + textwrap.indent(textwrap.dedent(body), "    ")
        )
        result = run([sys.executable, script, scenario], cwd=self.root, check=check)
        return self.root / scenario, result

    def entry(self, scenario, *args, env=None, timeout=TIMEOUT):
        scenario = Path(scenario)
        return run([scenario / "python_entrypoint.py", scenario, *args], cwd=self.root,
                   env=env, timeout=timeout)


# The child's lines as each mode writes them into the log.
LINE_FORMS = {
    "brantle": r"OUT/\d+ {}\n",
    "runsolver": r"\d+\.\d+/\d+\.\d+\t{}\n",
    False: r"{}\n",
}


def header(task, solver, cwd, seed, limits):
    text = ("c ____BRANTLE_TASK____: %s\nc ____BRANTLE_SOLVER____: %s\n"
            "c ____BRANTLE_SLOTS____: 1\nc ____BRANTLE_SEED____: %s\n"
            "c ____BRANTLE_CWD____: %s\n" % (task, solver, seed, cwd))
    for name, value in limits:
        text += "c ____BRANTLE_CONSTRAINT_%s____: %s\n" % (name, value)
    return text


LIMITS = [("h_wall_time", None), ("h_cpu_time", None), ("h_virtual_memory", None),
          ("h_real_memory", None), ("s_wall_time", 7200), ("s_cpu_time", None),
          ("s_virtual_memory", None), ("s_real_memory", 1024)]


def check_job_log(data, head, lines, mode):
    """The whole log: header, start line, the child's lines in the mode's form,
    end marker. The solver-object line comes once after the start line; in
    modes where the child writes the log itself it may fall between the
    child's lines."""
    obj = re.compile(rb"c BRANTLE SOLVER OBJ <[^\n]*> \n")
    assert len(obj.findall(data)) == 1, data
    start = re.match(re.escape(head.encode()) + rb"c STARTING TIME \d+ \n", data)
    assert start, data
    body = data[start.end():]
    if mode == "brantle":
        assert obj.match(body), data
    body = obj.sub(b"", body, count=1)
    expected = "".join(LINE_FORMS[mode].format(re.escape(line)) for line in lines)
    assert re.fullmatch(expected.encode() + rb"\nc BRANTLE END \n", body), data
