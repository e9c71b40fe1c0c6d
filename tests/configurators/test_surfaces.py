"""What the two package modules offer, in a fresh process."""
import subprocess
import sys

SCRIPT = """
import sys
import brantle.tuning.configurators as c
import brantle.tuning.configurators.utils as u
print(sorted(n for n in ("SMACScenario", "GGAScenario", "TuningEntrypointType",
                         "TuningGlobalConfigurableType", "AbstractConfigurator") if hasattr(c, n)))
print(sorted(n for n in ("GGAParser", "SMACParser", "save_configs_generic") if hasattr(u, n)))
print("brantle.tuning.configurators.entrypoint" in sys.modules)
from brantle.tuning.configurators.abstract_configurator import AbstractConfigurator
print(c.SMACScenario.__mro__[1] is AbstractConfigurator)
"""


def test_package_surfaces():
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "['GGAScenario', 'SMACScenario', 'TuningEntrypointType', 'TuningGlobalConfigurableType']",
        "['GGAParser', 'SMACParser']",
        # the tuning entry point loads only when a scenario is built
        "False",
        "True",
    ]
