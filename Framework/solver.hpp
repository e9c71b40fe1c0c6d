// The host record of a solver object and what the rest of the binding may
// know about it.
#ifndef BRANTLE_FRAMEWORK_SOLVER_HPP
#define BRANTLE_FRAMEWORK_SOLVER_HPP

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "isat.hpp"

// The prefix every solver object starts with; the DIMACS readers see only
// this much of a solver.
struct solver_struct {
    PyObject_HEAD
    iSAT *isat;
};

// Why an object refuses every call: each way of giving it up says so.
enum class GivenUp : unsigned char { No, Interrupted, FailedLoad, OutOfMemory };

// The entry points of the plug-in that made an instance.  Kept with the
// object rather than looked up by type: __class__ may be reassigned to
// another plug-in's type of the same layout.  The last two are optional.
struct PluginEntries {
    destroy_isat_solver_fn destroy = nullptr;
    claim_isat_variables_fn claim = nullptr;
    settle_isat_variables_fn settle = nullptr;
};

struct PyAbstractSolver {
    solver_struct solverstruct;
    iSAT *solver;
    // Set once, by the first way that gave the object up; never cleared.
    GivenUp cancelled;
    PluginEntries entries;
    // Set while a call runs without the interpreter lock; written only with
    // the lock held.  Other threads are refused meanwhile, as no plug-in
    // survives two callers on one instance.
    bool busy;
    // Set when the SIGINT guard jumped out of a call of the instance, which
    // stopped wherever it was: it is never called again, not even by its
    // destructor.
    bool abandoned;
};

extern PyTypeObject PyAbstractSolver_Type;

// Gives obj up for good, for the first reason only; nothing when obj is
// no solver object.
void solver_give_up(PyObject *obj, GivenUp why);

inline bool PyAbstractSolver_Check(PyObject *obj) {
    return PyObject_TypeCheck(obj, &PyAbstractSolver_Type);
}

// A plug-in broke the contract (threw something that is not a
// BrantleException): its state is unknown, so the process ends.
[[noreturn]] void brantle_fatal(PyObject *obj);
[[noreturn]] void brantle_fatal_name(const char *type_name);

// The library handle of the plug-in behind a type (walking the MRO for host
// subclasses); nullptr when no plug-in stands behind it.
void *get_brantle_solver_handler(PyTypeObject *tp);

#endif
