#!/usr/bin/env bash
# Sets everything up, runs a short fuzz pass of the native DIMACS reader,
# then the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
if [ -x fuzz/run.sh ]; then
    bash fuzz/run.sh
fi
# The tests find runsolver and the other set-up tools on PATH.
export PATH="$PWD/.venv/bin:$PATH"
bash scripts/sanitize.sh
# Run from outside the source tree so the tests import the installed package.
cd tests
exec ../.venv/bin/python -m pytest -q -p no:cacheprovider "$@"
