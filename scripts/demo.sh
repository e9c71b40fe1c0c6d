#!/usr/bin/env bash
# Sets up what the main job needs and runs it on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd examples
../.venv/bin/python solve.py random-3sat-60.cnf pigeonhole-5-4.cnf
# Weighted MaxSAT on a bundled instance through the solver's command line.
../.venv/bin/python -m brantle.applications.linear random-weighted-16.wcnf
# A small experiment: two solvers x two seeds on the bundled CNF files, each
# job under runsolver through the local submit script, then the result table.
PATH="$PWD/../.venv/bin:$PATH" ../.venv/bin/python experiment.py "$(mktemp -d)"
