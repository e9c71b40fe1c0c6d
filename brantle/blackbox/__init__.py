from .bb import OzuBlackBox, SystemBlackBox, BlackBox, BlackBoxRedirection, PythonBlackBox
from .enforcer import ExecutionConstraints, RunSolver, DockerEnforcer
