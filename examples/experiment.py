"""A small experiment: two solvers on the bundled CNF files, two seeds each,
every job under runsolver, run on this machine; then the table of results.

    python examples/experiment.py OUT_DIR

Solvers: the CaDiCaL command-line program (Debian's cadical, through
cadical-seeded.sh) and a Python
function that solves with the Glucose41 plug-in and prints competition-style
lines.  Jobs import this script again to find `glucose`, which is why the
scenario is built under the main guard, and why the result processing
(pandas and numpy, a good second of CPU) is imported in `main` only: at the
top it would be counted in every job's measured time.
"""
import glob
import os
import shutil
import subprocess
import sys

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.running import RunningScenario

HERE = os.path.dirname(os.path.abspath(__file__))


def glucose(instance, seed):
    from brantle.formulas.loaders import load_cnf
    from brantle.solvers.sat import Glucose41

    solver = Glucose41()
    load_cnf(instance, solver=solver)
    answer = solver.solve()
    if answer is None:
        print("s UNKNOWN")
    elif answer:
        print("s SATISFIABLE")
        print("v " + " ".join(str(lit) for lit in solver.model()) + " 0")
    else:
        print("s UNSATISFIABLE")


def main(out_dir):
    from brantle.running import ParsingInfo, parse_scenario

    out_dir = os.path.abspath(out_dir)
    scenario = os.path.join(out_dir, "scenario")
    if os.path.exists(scenario):
        shutil.rmtree(scenario)
    if shutil.which("cadical") is None:
        sys.exit("cadical is not on PATH (Debian package cadical)")
    RunningScenario(
        tasks=sorted(glob.glob(os.path.join(HERE, "*.cnf"))),
        submit_file=os.path.join(HERE, "submit", "local.sh"),
        solvers={"cadical": os.path.join(HERE, "cadical-seeded.sh"), "glucose": glucose},
        seeds=[1, 2],
        constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time=30, s_real_memory=1024),
    ).generate_scenario(scenario)
    entry = os.path.join(scenario, "python_entrypoint.py")
    subprocess.run([sys.executable, entry, scenario, "submit"], check=True, timeout=600)
    table = parse_scenario(scenario, ParsingInfo.from_template("sat", "auto"), trim_path="name")
    columns = [c for c in table.columns if c[1] in ("sat", "cpu_time_sat", "wall_time_sat")]
    print(table[columns].to_string())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
