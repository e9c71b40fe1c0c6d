"""
The console command ``brantle-running``, which takes the command lines of a
scenario's entry point: ``brantle-running <scenario dir> <command> ...``.

The command loads this module first, and the module loads nothing of
brantle: the running command line (:mod:`brantle.running.runner`) takes a
tenth of a second to import, and a Ctrl-C of ``submit`` counts from the
start, as with the entry point.
"""

import _signal
import sys

if sys.argv[2:3] == ["submit"]:
    # Held back until submit can stop what it hands out, which then takes
    # it; the signal module itself would take milliseconds to import.
    _signal.pthread_sigmask(_signal.SIG_BLOCK, [_signal.SIGINT])


def main():
    """Run the program's command line: see :func:`brantle.running.runner.running_cli_entrypoint`."""
    from brantle.running.runner import running_cli_entrypoint

    return running_cli_entrypoint()
