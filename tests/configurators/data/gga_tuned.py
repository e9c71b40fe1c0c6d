"""A user's script for the GGA stand-in: the quality is printed, and the
parameters decide it."""
import sys

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.tuning import Categorical, Int, ac
from brantle.tuning.configurators import GGAScenario


@ac
def target(instance, seed, x: Int(1, 10, 5), fast: Categorical("yes", "no", default="no")):
    cost = (x - 3) ** 2 + (0 if fast == "yes" else 5)
    print("cost: " + str(cost), flush=True)
    return cost


if __name__ == "__main__":
    constraints = ExecutionConstraints(RunSolver(), s_wall_time=10)
    GGAScenario(target, constraints, "quality", 7, 0, 1000, data_kwarg="instance",
                seed_kwarg="seed", input_data=["inst-a", "inst-b"],
                quality_regex=r"cost: (\d+)").generate_scenario(sys.argv[1])
