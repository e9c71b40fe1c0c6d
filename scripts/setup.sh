#!/usr/bin/env bash
# Sets up a fresh machine: system packages, a virtual environment in .venv
# with the hash-checked Python dependencies of requirements-lock.txt,
# brantle built and installed into it, and runsolver.  Safe to run again.
#
#   bash scripts/setup.sh           what the demo needs
#   bash scripts/setup.sh --tests   also what the tests need: the fuzz
#                                   pass's clang, the SMAC venv, and the
#                                   services the tests start on their own
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
case "${1:-}" in
    "") ;;
    --tests) tests=true ;;
    *) echo "usage: bash scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

bash scripts/setup-packages.sh "$@"

python=${PYTHON:-python3}
[ -x .venv/bin/python ] || "$python" -m venv .venv
# Every file pip downloads is checked against its SHA-256 hash, and only
# what the two files name comes in: the build tools first, so the source
# archives build with them and pip fetches no unchecked build dependency.
.venv/bin/python -m pip install -q --require-hashes --no-deps -r requirements-build.txt
.venv/bin/python -m pip install -q --require-hashes --no-deps --no-build-isolation -r requirements-lock.txt
# Leave development mode (scripts/dev-mode.sh) before a real install.
sp=$(.venv/bin/python -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")
rm -f "$sp/brantle-dev.pth" brantle/solvers/sat/satwire*.so brantle/solvers/sat/solvers/*.so
# The build downloads the Glucose sources once into .cache (checked by hash).
PATH="$PWD/.venv/bin:$PATH" .venv/bin/python -m pip install -q --no-build-isolation --no-deps .
# Extra tools each in a script of its own; the SMAC venv only for the tests.
for step in scripts/setup.d/*.sh; do
    [ -e "$step" ] || continue
    case "$(basename "$step")" in
        20-smac.sh) [ "$tests" = true ] || continue ;;
    esac
    bash "$step"
done
