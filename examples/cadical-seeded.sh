#!/bin/sh
# Solver for the bundled experiment: a job calls "solver INSTANCE SEED", and
# cadical reads a second file name as the place to write a proof, so the seed
# goes in as its option instead.
exec cadical --seed="$2" "$1"
