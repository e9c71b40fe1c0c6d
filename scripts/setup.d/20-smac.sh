#!/usr/bin/env bash
# The SMAC 1.4 configurator in a venv of its own (.venv-smac): its pins clash
# with the project's (it needs numpy<2), and only its `smac` console script is
# used, never its modules.  pyrfr builds from source with Debian's swig.
# Safe to run again: a venv that already holds these versions is left alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

venv=.venv-smac
# smac 1.4 needs ConfigSpace 0.5/0.6 (1.x breaks its search) and numpy<2
# (numpy 2 breaks its start); the rest is what those resolve to, pinned down
# to the last dependency so that a new release elsewhere cannot change a run.
pins=(smac==1.4.0 configspace==0.6.1 numpy==1.26.4 pyrfr==0.9.0 scipy==1.17.1
      scikit-learn==1.9.1 pynisher==0.6.4 dask==2026.11.0 distributed==2026.11.0
      emcee==3.1.6 psutil==7.2.2 joblib==1.6.0 threadpoolctl==3.8.0
      click==8.5.1 cloudpickle==3.1.3 fsspec==2026.9.0 importlib_metadata==10.2.0
      Jinja2==3.1.6 lazy-importer==0.1.0 locket==1.0.0 MarkupSafe==3.0.4
      more-itertools==11.2.1 msgpack==1.2.4 narwhals==2.31.0 packaging==26.4
      partd==1.4.2 pyparsing==3.3.4 PyYAML==6.0.5 regex==2026.12.25
      sortedcontainers==2.4.0 tblib==3.2.2 toolz==1.2.0 tornado==6.6.2
      typing_extensions==4.16.0 zict==3.0.0 zipp==4.1.2)

if [ -x "$venv/bin/smac" ] && "$venv/bin/python" - "${pins[@]}" <<'PY'
import sys
from importlib.metadata import version, PackageNotFoundError
for pin in sys.argv[1:]:
    name, want = pin.split("==")
    try:
        if version(name) != want:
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
"$venv/bin/python" -m pip install -q "${pins[@]}"
"$venv/bin/smac" --help >/dev/null
