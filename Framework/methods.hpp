// The methods of PyiSAT, grouped by the file that implements them.
#ifndef BRANTLE_FRAMEWORK_METHODS_HPP
#define BRANTLE_FRAMEWORK_METHODS_HPP

#include "solver.hpp"

extern PyMethodDef PyAbstractSolver_methods[];

// A new solver object of `type` owning `instance` (clone, creation),
// released and grown through the entry points of the plug-in that made it.
PyObject *PyAbstractSolver_Wrap(PyTypeObject *type, iSAT *instance, const PluginEntries &entries);

// interruptible.cpp
PyObject *PyAbstractSolver_Solve(PyAbstractSolver *self, PyObject *args, PyObject *kwds);
PyObject *PyAbstractSolver_SolveLimited(PyAbstractSolver *self, PyObject *args, PyObject *kwds);
PyObject *PyAbstractSolver_SolveHardLimited(PyAbstractSolver *self, PyObject *args,
                                            PyObject *kwds);
PyObject *PyAbstractSolver_Propagate(PyAbstractSolver *self, PyObject *args, PyObject *kwds);
PyObject *PyAbstractSolver_AddClauses(PyAbstractSolver *self, PyObject *args);

#endif
