#!/usr/bin/env bash
# The SMAC 1.4 configurator in a venv of its own (.venv-smac, or the folder
# named by BRANTLE_SMAC_VENV): its pins clash with the project's (it needs
# numpy<2), and only its `smac` console script is used, never its modules.
# Every package comes from smac-requirements.txt and its build tools from
# smac-build-requirements.txt, each file checked against its SHA-256 hash;
# a file that does not match ends the set-up.  pyrfr builds from source with
# Debian's swig.
# Safe to run again: a venv that already holds these versions is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."

venv=${BRANTLE_SMAC_VENV:-.venv-smac}
build_requirements=$here/smac-build-requirements.txt
requirements=$here/smac-requirements.txt

if [ -x "$venv/bin/smac" ] && "$venv/bin/python" - "$build_requirements" "$requirements" <<'PY'
import re
import sys
from importlib.metadata import version, PackageNotFoundError
for path in sys.argv[1:]:
    for line in open(path):
        pin = re.match(r"([A-Za-z0-9_.-]+)==(\S+)", line)
        if pin is None:
            continue
        try:
            if version(pin.group(1)) != pin.group(2):
                sys.exit(1)
        except PackageNotFoundError:
            sys.exit(1)
PY
then
    exit 0
fi

command -v swig >/dev/null || { echo "20-smac.sh: swig is needed to build pyrfr" >&2; exit 1; }
python=${PYTHON:-python3}
# pyrfr is a C++ extension: it needs the interpreter's headers (Debian's own
# python3 has them only with python3-dev).
include=$("$python" -c "import sysconfig; print(sysconfig.get_paths()['include'])")
if [ ! -f "$include/Python.h" ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq python3-dev
fi
[ -x "$venv/bin/python" ] || "$python" -m venv "$venv"
# The build tools go in first: without build isolation the source archives
# build with them, so pip never fetches unchecked build dependencies.
"$venv/bin/python" -m pip install -q --require-hashes --no-deps -r "$build_requirements"
"$venv/bin/python" -m pip install -q --require-hashes --no-deps --no-build-isolation -r "$requirements"
"$venv/bin/smac" --help >/dev/null
