"""Modelling helpers over the expression classes, which it re-exports."""

from brantle.modelling.expressions import *  # noqa: F401,F403
