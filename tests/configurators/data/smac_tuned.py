"""A user's script tuned by the real SMAC: the cost is the user time, which
the parameters decide."""
import sys
import time

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.tuning import Categorical, Int, ac
from brantle.tuning.configurators import SMACScenario


@ac
def target(instance, seed, x: Int(1, 10, 5), fast: Categorical("yes", "no", default="no")):
    end = time.process_time() + 0.002 * ((x - 3) ** 2 + 1) + (0 if fast == "yes" else 0.02)
    while time.process_time() < end:
        pass
    print("x =", x, "fast =", fast, "on", instance, flush=True)


if __name__ == "__main__":
    constraints = ExecutionConstraints(RunSolver(), s_wall_time=10, s_real_memory=2048)
    SMACScenario(target, constraints, "runtime", data_kwarg="instance", seed_kwarg="seed",
                 input_data=["inst-a", "inst-b"], runcount_limit=12,
                 output_dir="smac-output").generate_scenario(sys.argv[1])
