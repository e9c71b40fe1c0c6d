// The DIMACS CNF/WCNF readers and the integer helpers of the module.
#ifndef BRANTLE_FRAMEWORK_READERS_HPP
#define BRANTLE_FRAMEWORK_READERS_HPP

#include "solver.hpp"

// These arrays are declared without a size, so sizeof cannot be applied to them here. A const
// object at namespace scope is local to its source file by default; the extern makes one
// definition shared.
extern const char load_wcnf_doc[];
extern const char fast_int_doc[];
extern const char fast_int_list_doc[];

PyObject *Utils_fast_parse_cnf(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *Utils_fast_parse_wcnf(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *Utils_fast_parse_int(PyObject *self, PyObject *args);
PyObject *Utils_fast_parse_int_vect(PyObject *self, PyObject *args);

// The keyword argument in the signature requires METH_KEYWORDS in the method table.
PyObject *PyAbstractSolver_LoadCnf(PyAbstractSolver *self, PyObject *args, PyObject *kwds);
PyObject *PyAbstractSolver_LoadWcnf(PyAbstractSolver *self, PyObject *args, PyObject *kwds);

#endif
