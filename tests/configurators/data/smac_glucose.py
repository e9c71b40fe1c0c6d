"""A user's script tuned by the real SMAC that hands SMAC's seed straight
to the solver, as most tuning scripts do: SMAC passes the same seed, 0, to
every evaluation of a deterministic scenario."""
import sys

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.solvers.sat import Glucose41
from brantle.tuning import Real, ac
from brantle.tuning.configurators import SMACScenario


def pigeonhole(holes):
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return clauses


@ac
def target(instance, seed, freq: Real(0.0, 0.5, 0.1)):
    solver = Glucose41(seed=seed, **{"rnd-freq": freq})
    solver.add_clauses(pigeonhole(int(instance.split("-")[1])))
    print("seed", seed, "on", instance, "answers", solver.solve(), flush=True)


if __name__ == "__main__":
    constraints = ExecutionConstraints(RunSolver(), s_wall_time=10, s_real_memory=2048)
    SMACScenario(target, constraints, "runtime", data_kwarg="instance", seed_kwarg="seed",
                 input_data=["php-5", "php-6"], runcount_limit=6,
                 output_dir="smac-output").generate_scenario(sys.argv[1])
