#!/usr/bin/env bash
# Sets up a fresh machine: system packages, a virtual environment in .venv
# with the pinned Python dependencies, and brantle built and installed into
# it.  Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential zlib1g-dev libbz2-dev libcadical-dev clang libclang-rt-14-dev)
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
# The build downloads the Glucose sources once into .cache (checked by hash).
PATH="$PWD/.venv/bin:$PATH" .venv/bin/python -m pip install -q --no-build-isolation --no-deps .
