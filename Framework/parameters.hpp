// Solver parameters: set, get, get_config and creation keywords.
#ifndef BRANTLE_FRAMEWORK_PARAMETERS_HPP
#define BRANTLE_FRAMEWORK_PARAMETERS_HPP

#include "solver.hpp"

// set(key, value) without the interrupted check; false with a host error.
bool solver_set_parameter(PyAbstractSolver *self, PyObject *key, PyObject *value);

PyObject *PyAbstractSolver_Set(PyAbstractSolver *self, PyObject *args);
PyObject *PyAbstractSolver_Get(PyAbstractSolver *self, PyObject *args);
PyObject *PyAbstractSolver_GetConfig(PyObject *type, PyObject *unused);

#endif
