"""A user's script tuning an outside program through a system black box."""
import sys

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.tuning import Int
from brantle.tuning.configurators import SMACScenario


class Echo(SystemBlackBox):
    config = {"level": Int(0, 4, 1)}

    def __init__(self):
        super().__init__(["echo", "solve", SystemBlackBox.Instance, "--seed", SystemBlackBox.Seed])


if __name__ == "__main__":
    SMACScenario(Echo, ExecutionConstraints(RunSolver(), s_wall_time=5), "runtime",
                 input_data=["inst-a"]).generate_scenario(sys.argv[1])
