# The runner comes first: the result processing takes RunningScenario from
# this package while it is still being initialised.
from .runner import RunningScenario, RunningSolverType
from .processor import parse_scenario
from .parsing import ParsingInfo
