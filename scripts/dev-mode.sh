#!/usr/bin/env bash
# Development mode for a checkout that is already set up: the venv imports
# brantle from this source tree, with the compiled binding and plug-ins
# copied beside the Python files.  `bash scripts/setup.sh` undoes it.
set -euo pipefail
cd "$(dirname "$0")/.."
sp=$(.venv/bin/python -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")
if [ -d "$sp/brantle" ]; then
    cp "$sp"/brantle/solvers/sat/satwire*.so brantle/solvers/sat/
    mkdir -p brantle/solvers/sat/solvers
    cp "$sp"/brantle/solvers/sat/solvers/*.so brantle/solvers/sat/solvers/
    rm -rf "$sp/brantle"
fi
echo "$PWD" > "$sp/brantle-dev.pth"
