"""The judgement of a finished run, over runsolver reports written by the
test (the rows real limits cannot produce on demand) and read through the
enforcer's own parser."""
from types import SimpleNamespace

import pytest

from brantle.blackbox import RunSolver
from brantle.tuning.configurators.configurator_wrapper import ConfiguratorWrapper, matching_output

WALL = "Maximum wall clock time exceeded: sending SIGTERM then SIGKILL"
CPU = "Maximum CPU time exceeded: sending SIGTERM then SIGKILL"
MEM = "Maximum VSize exceeded: 2048"


def watcher(status=None, cpu=None, usr=None, extra=()):
    lines = list(extra)
    if status is not None:
        lines.append("Child status: " + str(status))
    if cpu is not None:
        lines.append("CPU time (s): " + cpu)
    if usr is not None:
        lines.append("CPU user time (s): " + usr)
    return "\n".join(lines) + "\n"


def judge(tmp_path, capsys, text, run_obj, output="", template="smac", cost_max=1000):
    path = tmp_path / "watcher.txt"
    path.write_text(text)
    enforcer = RunSolver()
    enforcer.watcher_path = path
    status, report = enforcer.parse_exit(0)
    bb = SimpleNamespace(completed_enforcer=report, stdout=output, stderr=None, returncode=status)
    configurator = SimpleNamespace(template_name=template, run_obj=run_obj,
                                   quality_regex=r"q=(\S*)", cost_max=cost_max)
    args = SimpleNamespace(instance="i", seed="5", runlen="0", instance_specifics="0", cutoff="9")
    ConfiguratorWrapper(configurator, args, []).report_result(bb)
    return capsys.readouterr().out.splitlines()


REPORT = ["----- STDOUT -----", None, "----- STDERR -----", "None"]

CASES = [
    # id, watcher, objective, child output, SMAC fields, GGA line, lines before
    ("success", watcher(0, "0.52", "0.48"), "runtime", "", "SUCCESS, 0.52, 0, 0.48, 5, 0",
     "GGA SUCCESS 0.48", []),
    ("abort-wins-over-limit-and-quality", watcher(1, "1.2", "1.0", [WALL]), "quality", "q=7",
     "ABORT, 1.2, 0, 0, 5, 0", "GGA ABORT", REPORT),
    ("memout-before-timeout", watcher(0, "2.0", "1.5", [MEM, WALL]), "runtime", "",
     "MEMOUT, 2.0, 0, 1.5, 5, 0", "GGA MEMOUT 1000", []),
    ("timeout-runtime-never-excused", watcher(0, "9.1", "9.0", [CPU]), "runtime", "",
     "TIMEOUT, 9.1, 0, 1000, 5, 0", "GGA TIMEOUT 1000", []),
    ("runtime-without-user-time", watcher(0, "0.5"), "runtime", "out",
     "CRASHED, 0.5, 0, None, 5, 0", "GGA CRASHED 1000",
     ["PROCESS TERMINATED CORRECTLY BUT QUALITY IS NONE"] + REPORT),
    ("runtime-exit-3", watcher(3, "0.5", "0.4"), "runtime", "out",
     "CRASHED, 0.5, 0, 0.4, 5, 0", "GGA CRASHED 1000", REPORT),
    ("quality-despite-timeout", watcher(None, "9.9", "9.0", [WALL]), "quality", "q=0050",
     "SUCCESS, 9.9, 0, 0050, 5, 0", "GGA SUCCESS 0050", []),
    ("quality-exit-2", watcher(2, "0.3", "0.2"), "quality", "q=-1.5",
     "SUCCESS, 0.3, 0, -1.5, 5, 0", "GGA SUCCESS -1.5", []),
    ("quality-timeout-without-match", watcher(None, "9.9", "9.0", [WALL]), "quality", "none",
     "TIMEOUT, 9.9, 0, 1000, 5, 0", "GGA TIMEOUT 1000", []),
    ("quality-missing", watcher(0, "0.3", "0.2"), "quality", "none",
     "CRASHED, 0.3, 0, None, 5, 0", "GGA CRASHED 1000", REPORT),
    ("number-forms", watcher(0, "12", "0.00001"), "runtime", "",
     "SUCCESS, 12.0, 0, 1e-05, 5, 0", "GGA SUCCESS 1e-05", []),
    ("no-cpu-time", watcher(0, None, "0.2"), "runtime", "", "SUCCESS, None, 0, 0.2, 5, 0",
     "GGA SUCCESS 0.2", []),
]


@pytest.mark.parametrize("text, run_obj, output, smac, gga, before",
                         [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_judgement_table(tmp_path, capsys, text, run_obj, output, smac, gga, before):
    expected_before = [output if line is None else line for line in before]
    lines = judge(tmp_path, capsys, text, run_obj, output)
    assert lines == expected_before + ["Result of this algorithm run: " + smac]
    lines = judge(tmp_path, capsys, text, run_obj, output, template="gga")
    assert lines == expected_before + [gga]


def test_costs_keep_their_number_form(tmp_path, capsys):
    timeout = watcher(0, "9.1", "9.0", [WALL])
    assert judge(tmp_path, capsys, timeout, "runtime", cost_max=2147483647.0)[-1] == \
        "Result of this algorithm run: TIMEOUT, 9.1, 0, 2147483647.0, 5, 0"
    assert judge(tmp_path, capsys, timeout, "runtime", template="gga", cost_max=300.0) == \
        ["GGA TIMEOUT 300.0"]
    # Another configurator kind gets no line at all.
    assert judge(tmp_path, capsys, timeout, "runtime", template="other") == []


@pytest.mark.parametrize("content, expected", [
    ("q=1\nq=2\n", "2"),                      # the last match wins
    ("q=1\nnothing\n", "1"),                  # a later line without a match changes nothing
    ("xq=1\n", None),                         # matched at the line start only
    ("q=1\x1cq=3", "3"),                      # every line boundary the host knows splits
    ("q=1\r\nq= 4", ""),                      # a capture is kept as captured
])
def test_matching_output(content, expected):
    assert matching_output(content, r"q=(\S*)") == expected


def test_group_that_took_no_part_resets_the_quality():
    assert matching_output("q=1\nskip\n", r"(?:q=(\d)|skip)") is None
