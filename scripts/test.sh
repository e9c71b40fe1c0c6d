#!/usr/bin/env bash
# Sets everything up, runs a short fuzz pass of the native DIMACS reader and
# the sanitizer pass of the binding, then the test suite.  Each step's
# wall time is printed on standard error as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
step_start=$SECONDS
step_done() {
    echo "test.sh: $1 took $((SECONDS - step_start)) s" >&2
    step_start=$SECONDS
}
bash scripts/setup.sh --tests
step_done "set-up"
if [ -x fuzz/run.sh ]; then
    bash fuzz/run.sh
    step_done "fuzz pass"
fi
# The tests find runsolver and the other set-up tools on PATH.
export PATH="$PWD/.venv/bin:$PATH"
bash scripts/sanitize.sh
step_done "sanitizer pass"
# Run from outside the source tree so the tests import the installed package.
cd tests
status=0
../.venv/bin/python -m pytest -q -p no:cacheprovider "$@" || status=$?
step_done "test suite"
exit "$status"
