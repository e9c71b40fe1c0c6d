# The runner comes first: the result processing takes RunningScenario from
# this package while it is still being initialised.
from .runner import RunningScenario, RunningSolverType
from .parsing import ParsingInfo


def __getattr__(name):
    # Every job of a scenario imports this package to run one solver; the
    # result processing loads pandas and numpy (about half a second), so it
    # is loaded on the first use of its name instead.
    if name == "parse_scenario":
        from .processor import parse_scenario
        return parse_scenario
    raise AttributeError("module " + repr(__name__) + " has no attribute " + repr(name))


__all__ = ["RunningScenario", "RunningSolverType", "parse_scenario", "ParsingInfo"]
