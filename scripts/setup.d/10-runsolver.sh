#!/usr/bin/env bash
# Builds runsolver (the limit enforcer of the black boxes) from PyPI's
# runsolver 3.4.0 source distribution and installs the compiled program as
# .venv/bin/runsolver.  The package's own console script is a Python wrapper
# that would stand between the black box and runsolver and swallow forwarded
# signals, so only the binary is installed.  Needs g++, make and libnuma-dev.
# Safe to run again: an installed runsolver 3.4.0 is kept.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=3.4.0
sha256=b4405db83e8a4b547d04d616fcd79ebf6762b5b99a9f97d3f37b84811b3a0c5d
target=.venv/bin/runsolver

if [ -x "$target" ]; then
    installed=$("$target" --version 2>/dev/null | sed -n 1p || true)
    case "$installed" in
        "runsolver version $version "*) exit 0 ;;
    esac
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "runsolver==$version --hash=sha256:$sha256" > "$work/requirements.txt"
# The hash pins the exact archive whose sources are compiled below.
.venv/bin/python -m pip download -q --no-deps --no-binary :all: --require-hashes \
    -r "$work/requirements.txt" -d "$work"
tar -xzf "$work/runsolver-$version.tar.gz" -C "$work"
make -s -C "$work/runsolver-$version/runsolver/runsolver" runsolver >/dev/null 2>&1 \
    || make -C "$work/runsolver-$version/runsolver/runsolver" runsolver
install -m 0755 "$work/runsolver-$version/runsolver/runsolver/runsolver" "$target"
"$target" --version | head -n 1
