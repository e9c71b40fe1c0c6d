from .gga import GGAParser
from .smac import SMACParser
