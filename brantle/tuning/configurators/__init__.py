from .smac import SMACScenario
from .gga import GGAScenario
from .abstract_configurator import TuningEntrypointType, TuningGlobalConfigurableType
