#!/usr/bin/env bash
# Sets everything up and runs the test suite, then a short fuzz pass of the
# native DIMACS reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Run from outside the source tree so the tests import the installed package.
(cd tests && ../.venv/bin/python -m pytest -q -p no:cacheprovider "$@")
if [ -x fuzz/run.sh ]; then
    bash fuzz/run.sh
fi
