#!/usr/bin/env bash
# Sets up a fresh machine: system packages, a virtual environment in .venv
# with the pinned Python dependencies, and brantle built and installed into
# it.  Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential zlib1g-dev libbz2-dev libcadical-dev clang libclang-rt-14-dev
          make libnuma-dev expect cadical swig
          slurmctld slurmd munge docker.io docker-registry sudo)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

python=${PYTHON:-python3}
[ -x .venv/bin/python ] || "$python" -m venv .venv
.venv/bin/python -m pip install -q -r requirements-dev.txt -r requirements.txt
# Leave development mode (scripts/dev-mode.sh) before a real install.
sp=$(.venv/bin/python -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")
rm -f "$sp/brantle-dev.pth" brantle/solvers/sat/satwire*.so brantle/solvers/sat/solvers/*.so
# The build downloads the Glucose sources once into .cache (checked by hash).
PATH="$PWD/.venv/bin:$PATH" .venv/bin/python -m pip install -q --no-build-isolation --no-deps .
# Extra tools each in a script of its own (runsolver, the SMAC venv, ...).
for step in scripts/setup.d/*.sh; do
    [ -e "$step" ] || continue
    bash "$step"
done
