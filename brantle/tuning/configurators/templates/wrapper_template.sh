#!/bin/bash
# One evaluation for the configurator: the scenario's entry point, beside this
# script, runs the configuration with every argument passed on unchanged.
here=$(dirname -- "${BASH_SOURCE[0]}")
exec __@PYTHON#@PATH#__ "$here/python_entrypoint.py" wrapper-args "$@"
