"""
Reading a big logs tree back: parse_scenario and verify against plain loops.

Writes a running scenario directory whose logs tree holds one job output log
per instance, seed and solver (by default 10 solvers x 1,000 instances x 2
seeds = 20,000 logs) in the job runner's "brantle" stamping, each with
competition-style output: comment lines, an "s" line and a model over
several "v" lines. The instances are random 3-SAT with a planted model,
which every log reports. Then prints, side by side:

* parse_scenario(dir, ParsingInfo.from_template("sat", "standard")) against
  its floor: a plain loop that opens the same files and applies the same
  regular expressions (and the same "v"-line reading) line by line, keeping
  the last values in a dict. Target: within 1.5x of the floor. Between the
  two, the log parser alone (general_parser on every log with the filter
  set that parse_scenario hands it), which parse_scenario calls once per log.
* verify on the run table of those results (one row per log) against its
  floor: a plain loop that loads each instance once and checks each model
  with the same model check.

    python bench/processor_bench.py [--instances N] [--solvers N] [--seeds N]
                                    [--repeat R] [--keep DIR]

Each time is the best of --repeat rounds, in which the timed calls take
turns; next to it, the ratio of best to best and the median and range of the
ratios round by round. --keep DIR writes the tree into DIR (or reuses it when
it is already there).
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from turns import ratio_text, rounds

VARS = 100
CLAUSES = 420
COMMENTS = 15

BUILDER = """import sys
from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.running import RunningScenario

if __name__ == "__main__":
    tasks = [line for line in open(sys.argv[2]).read().splitlines() if line]
    solvers = {"solver%d" % i: SystemBlackBox(["/bin/true"]) for i in range(int(sys.argv[3]))}
    RunningScenario(tasks=tasks, submit_file="/bin/true", solvers=solvers,
                    seeds=list(range(1, int(sys.argv[4]) + 1)),
                    constraints=ExecutionConstraints(RunSolver(path="/bin/true"), s_wall_time=60),
                    timestamp="brantle", unbuffer=False).generate_scenario(sys.argv[1], log=False)
"""


def planted(rng):
    model = [v if rng.random() < 0.5 else -v for v in range(1, VARS + 1)]
    clauses = []
    while len(clauses) < CLAUSES:
        picked = rng.sample(range(1, VARS + 1), 3)
        clause = [v if rng.random() < 0.5 else -v for v in picked]
        if any(lit == model[abs(lit) - 1] for lit in clause):
            clauses.append(clause)
    return model, clauses


def job_log(task, solver, seed, model, rng):
    lines = [
        "c ____BRANTLE_TASK____: %s\n" % task,
        "c ____BRANTLE_SOLVER____: %s\n" % solver,
        "c ____BRANTLE_SLOTS____: 1\n",
        "c ____BRANTLE_SEED____: %d\n" % seed,
        "c ____BRANTLE_CWD____: /tmp\n",
    ]
    for name in ("h_wall_time", "h_cpu_time", "h_virtual_memory", "h_real_memory",
                 "s_wall_time", "s_cpu_time", "s_virtual_memory", "s_real_memory"):
        lines.append("c ____BRANTLE_CONSTRAINT_%s____: None\n" % name)
    lines.append("c STARTING TIME 1700000000000 \n")
    lines.append("c BRANTLE SOLVER OBJ <SystemBlackBox object at 0x7f00> \n")
    ms = 0
    for i in range(COMMENTS):
        ms += rng.randint(0, 30)
        lines.append("OUT/%d c [search] restarts %d conflicts %d decisions %d\n"
                     % (ms, i, i * 977, i * 4211))
    lines.append("OUT/%d s SATISFIABLE\n" % (ms + 1))
    lits = [str(lit) for lit in model] + ["0"]
    for start in range(0, len(lits), 10):
        lines.append("OUT/%d v %s\n" % (ms + 2, " ".join(lits[start:start + 10])))
    lines.append("\nc BRANTLE END \n")
    return "".join(lines)


def write_tree(root, instances, solvers, seeds):
    rng = random.Random(20260101)
    inst = root / "inst"
    inst.mkdir(parents=True)
    tasks, models = [], []
    for i in range(instances):
        model, clauses = planted(rng)
        path = inst / ("planted-3sat-v%d-c%d-%04d.cnf" % (VARS, CLAUSES, i))
        path.write_text("p cnf %d %d\n" % (VARS, CLAUSES)
                        + "".join(" ".join(map(str, c)) + " 0\n" for c in clauses))
        tasks.append(str(path.resolve()))
        models.append(model)
    listing = root / "tasks.txt"
    listing.write_text("\n".join(tasks) + "\n")
    builder = root / "processor_bench_builder.py"
    builder.write_text(BUILDER)
    scenario = root / "exp"
    subprocess.run([sys.executable, str(builder), str(scenario), str(listing), str(solvers),
                    str(seeds)], cwd=str(root), check=True, timeout=600)
    output = scenario / "logs" / "output"
    for s in range(solvers):
        folder = output / ("solver%d" % s)
        folder.mkdir(parents=True)
        for task_id, (task, model) in enumerate(zip(tasks, models)):
            for seed in range(1, seeds + 1):
                name = "%s_%d_%d.o" % (os.path.basename(task)[:30], seed, task_id)
                (folder / name).write_text(job_log(task, "solver%d" % s, seed, model, rng))
    return scenario


def parse_floor(output, tags):
    """The same files, the same expressions, the last value of each kept."""
    sat = re.compile(tags["sat"]._expression)
    results = []
    for folder in os.scandir(output):
        for entry in os.scandir(folder.path):
            found = {"sat": None, "wall_time_sat": None, "model": None, "wall_time_model": None}
            model = None
            with open(entry.path) as stream:
                for line in stream:
                    if not line.startswith("OUT/"):
                        continue
                    stamp, text = line.split(" ", 1)
                    wall = int(stamp[4:]) / 1000
                    hit = sat.search(text)
                    if hit is not None:
                        found["sat"] = hit.group(1)
                        found["wall_time_sat"] = wall
                    if text.startswith("v "):
                        if model is None:
                            model = []
                        for field in text[2:].split():
                            literal = int(field)
                            if literal == 0:
                                break
                            model.append(literal)
                        found["model"] = model
                        found["wall_time_model"] = wall
            results.append(found)
    return results


def verify_floor(rows):
    from brantle.formulas.loaders import load_cnf
    from brantle.solvers.sat.utils.loaders import _verify

    formulas = {}
    results = []
    for instance, model in rows:
        if instance not in formulas:
            formulas[instance] = load_cnf(instance)
        results.append(_verify(model, formulas[instance]))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--instances", type=int, default=1000)
    parser.add_argument("--solvers", type=int, default=10)
    parser.add_argument("--seeds", type=int, default=2)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keep", type=Path, default=None)
    args = parser.parse_args()

    import pandas as pd

    from brantle.internalutils import general_parser
    from brantle.running import ParsingInfo, parse_scenario
    from brantle.running.processor import _fresh_filters, verify

    with tempfile.TemporaryDirectory(prefix="processor-bench-") as temp:
        root = (args.keep or Path(temp)).resolve()
        scenario = root / "exp"
        started = time.perf_counter()
        if not scenario.exists():
            scenario = write_tree(root, args.instances, args.solvers, args.seeds)
        written = time.perf_counter() - started
        output = scenario / "logs" / "output"
        logs = sum(len(os.listdir(folder)) for folder in os.scandir(output))
        print("logs tree: %d job logs (%d solvers, %d instances, %d seeds), written in %.1f s"
              % (logs, args.solvers, args.instances, args.seeds, written))

        info = ParsingInfo.from_template("sat", "standard")
        paths = [entry.path for folder in os.scandir(output) for entry in os.scandir(folder.path)]
        # the per-log copy of the filters that parse_scenario makes
        fresh = _fresh_filters(info)
        (t_floor, floor), (t_general, _), (t_parse, df) = rounds(
            args.repeat,
            lambda: parse_floor(output, info.tags),
            lambda: [general_parser(p, fresh(), "brantle", ["wall"], "s") for p in paths],
            lambda: parse_scenario(scenario, info, trim_path=False),
        )
        assert len(floor) == logs and df.shape[0] * args.solvers == logs
        print("parse floor (plain loop)   %8.3f s" % min(t_floor))
        print("general_parser per log     %8.3f s   %s (the log parser alone)"
              % (min(t_general), ratio_text(t_general, t_floor)))
        print("parse_scenario             %8.3f s   %s (target 1.5x)"
              % (min(t_parse), ratio_text(t_parse, t_floor)))

        run_table = pd.DataFrame(
            [{"instance": instance, "seed": seed, "solver": solver,
              "model": row[(solver, "model")]}
             for (instance, seed), row in df.iterrows()
             for solver in dict.fromkeys(df.columns.get_level_values(0))])
        rows = list(zip(run_table["instance"], run_table["model"]))
        (t_vfloor, vfloor), (t_verify, checked) = rounds(
            args.repeat, lambda: verify_floor(rows), lambda: verify(run_table))
        assert all(vfloor) and checked["verified"].all()
        print("verify floor (plain loop)  %8.3f s" % min(t_vfloor))
        print("verify                     %8.3f s   %s"
              % (min(t_verify), ratio_text(t_verify, t_vfloor)))


if __name__ == "__main__":
    main()
