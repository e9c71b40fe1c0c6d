"""A user's tuning script as the tests run it: the tuned function, and the
generation of its scenarios under ``__main__`` into the folder given first."""
import os
import sys
import time

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.tuning import Categorical, Real, ac
from brantle.tuning.configurators import GGAScenario, SMACScenario


@ac
def target(
    instance,
    seed,
    mode: Categorical("ok", "raise", "exit3", "sleep", "hog", "quiet", default="ok"),
    value: Real(-10.0, 10.0, 1.5),
):
    if mode != "quiet":
        print("quality: " + str(value), flush=True)
        print("run: " + str(instance) + " " + str(seed) + " in " + os.getcwd(), flush=True)
    if mode == "raise":
        raise RuntimeError("boom from target")
    if mode == "exit3":
        sys.exit(3)
    if mode == "sleep":
        time.sleep(30)
    if mode == "hog":
        # memset touches every page, so the resident size really grows.
        hog = b"\x01" * (4 << 30)
        time.sleep(30)
        return len(hog)
    return value


if __name__ == "__main__":
    out = sys.argv[1]
    constraints = ExecutionConstraints(RunSolver(), s_wall_time=4, s_real_memory=200)
    common = dict(data_kwarg="instance", seed_kwarg="seed", input_data=["inst-a", "inst-b"])
    quality = dict(quality_regex=r"quality: (\S+)")
    SMACScenario(target, constraints, "runtime", **common).generate_scenario(out + "/smac-runtime")
    SMACScenario(target, constraints, "quality", **common, **quality).generate_scenario(
        out + "/smac-quality")
    GGAScenario(target, constraints, "runtime", 1, 0, 1000, **common).generate_scenario(
        out + "/gga-runtime")
    GGAScenario(target, constraints, "quality", 1, 0, 1000, **common, **quality).generate_scenario(
        out + "/gga-quality")
