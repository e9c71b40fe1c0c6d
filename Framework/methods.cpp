// The thin query and control methods, and the method table.
#include <memory>

#include "frame.hpp"
#include "methods.hpp"
#include "parameters.hpp"
#include "readers.hpp"
#include "tools.hpp"

namespace {

// Turns Python method calls on a solver object into calls on the iSAT instance it holds. A typical
// function checks the object first, then parses and checks its arguments, then makes the native
// call in a lambda passed to plugin_call. The lambda writes its result into a local, and that
// local becomes a Python object only after plugin_call has returned true. A helper that returns
// false has refused the call, and the function then returns nullptr at once, so the order of the
// checks decides which error the caller sees. The table at the end ties the Python names to the
// functions.
PyObject *bool_of(bool value) { return PyBool_FromLong(value ? 1 : 0); }

// Parses one 32-bit int argument, replacing the parser's message.
bool parse_variable(PyObject *args, int &var, const char *message) {
    // The "i" format raises TypeError for a wrong type but OverflowError for a number outside the
    // C int range, such as 2147483648. Both end up as a TypeError with the caller's message.
    if (!PyArg_ParseTuple(args, "i", &var)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    return true;
}

// Takes a non-const reference because the converter wants a pointer to a mutable vector, so a
// temporary cannot be passed.
PyObject *list_of(std::vector<int> &vect) { return Get_Vect_Int_From_C_To_Python(&vect); }

// A method without arguments or result.
PyObject *void_call(PyAbstractSolver *self, void (iSAT::*operation)()) {
    // The || stops at the first failure, so self->solver is dereferenced only after solver_usable
    // has accepted the object. The operation's own return type is void, which means failure can
    // show only through plugin_call.
    if (!solver_usable(self) || !plugin_call(self, [&] { (self->solver->*operation)(); }))
        return nullptr;
    Py_RETURN_NONE;
}

// The start of every method on one variable: usable object, one 32-bit int
// argument, and a variable the solver knows.
bool variable_argument(PyAbstractSolver *self, PyObject *args, int &var) {
    // The order matters: var holds the argument only once parse_variable has succeeded, and
    // solver_check_variable must not see it earlier. Callers return nullptr on false without
    // setting a message of their own.
    return solver_usable(self) && parse_variable(args, var, "parameter must be an integer.") &&
           solver_check_variable(self, var);
}

}  // namespace

static PyObject *PyAbstractSolver_NewVar(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    // The 0 is only a starting value. When plugin_call fails the function leaves before var is
    // read, so Python never receives it as a variable number.
    int var = 0;
    if (!plugin_call(self, [&] { var = self->solver->newVar(); }))
        return nullptr;
    return PyLong_FromLong(var);
}

static PyObject *PyAbstractSolver_AddClause(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    PyObject *clause_obj = nullptr;
    std::vector<int> clause;
    BadLiteral bad;
    // Argument parsing and list reading share one failure branch, and bad.index tells the cases
    // apart. An index of 0 or more points at one element of the list, which gets a message about
    // that literal; every other failure gets the general message below.
    if (!PyArg_ParseTuple(args, "O", &clause_obj) ||
        !Get_Literals_From_Python_To_C(clause_obj, clause, bad)) {
        if (bad.index >= 0)
            return refuse_literal(bad, "the clause");
        PyErr_Clear();
        return type_error("parameter must be an int list.");
    }
    // False from addClause is an ordinary result handed back to Python as False. Only a failed
    // plugin_call becomes an exception.
    bool added = false;
    if (!plugin_call(self, [&] { added = self->solver->addClause(clause); }))
        return nullptr;
    return bool_of(added);
}

static PyObject *PyAbstractSolver_MaxVar(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    uint32_t n = 0;
    if (!plugin_call(self, [&] { n = self->solver->getMaxVar(); }))
        return nullptr;
    // The unsigned conversion keeps the whole uint32_t range positive, up to 4294967295. If the
    // Python int cannot be made, the pending exception is replaced by a RuntimeError that names
    // the value being read.
    PyObject *value = PyLong_FromUnsignedLong(n);
    if (!value) {
        PyErr_SetString(PyExc_RuntimeError, "Error occurred while parsing the number of variables.");
        return nullptr;
    }
    return value;
}

static PyObject *PyAbstractSolver_NumClauses(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    uint32_t n = 0;
    if (!plugin_call(self, [&] { n = self->solver->getNumClauses(); }))
        return nullptr;
    // Same conversion and same replacement of the error as in PyAbstractSolver_MaxVar, with a
    // message about clauses.
    PyObject *value = PyLong_FromUnsignedLong(n);
    if (!value) {
        PyErr_SetString(PyExc_RuntimeError, "Error occurred while parsing the number of clauses.");
        return nullptr;
    }
    return value;
}

static PyObject *PyAbstractSolver_Model(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    // The vector starts empty and is filled through a reference. It is converted after plugin_call
    // has returned, so list_of also runs, on an empty vector, when getModel adds nothing.
    std::vector<int> model;
    if (!plugin_call(self, [&] { self->solver->getModel(model); }))
        return nullptr;
    return list_of(model);
}

static PyObject *PyAbstractSolver_Core(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    // The core is collected the same way as the model: a local vector is filled inside the call
    // and converted outside it.
    std::vector<int> conflict;
    if (!plugin_call(self, [&] { self->solver->core(conflict); }))
        return nullptr;
    return list_of(conflict);
}

static PyObject *PyAbstractSolver_GetTrail(PyAbstractSolver *self, PyObject *args) {
    // The version test comes first, so a solver below version 4 is turned away before its argument
    // is read and getTrail is never called on it. Keep this test ahead of any use of the method.
    if (!solver_version_at_least(self, 4) || !solver_usable(self))
        return nullptr;
    int level = 0;
    // Uses parse_variable alone and not variable_argument, because the number is a level and must
    // not be checked against the solver's variables.
    if (!parse_variable(args, level, "parameter must be an integer."))
        return nullptr;
    std::vector<int> trail;
    if (!plugin_call(self, [&] { self->solver->getTrail(level, trail); }))
        return nullptr;
    return list_of(trail);
}

// Shared body of the two budget setters, which differ only in the member function they pass. The
// operation must take an int64_t.
static PyObject *set_budget(PyAbstractSolver *self, PyObject *args,
                            void (iSAT::*operation)(int64_t)) {
    if (!solver_usable(self))
        return nullptr;
    long long budget = 0;
    // "L" parses into a long long, so a budget such as 5000000000 is accepted here although the
    // "i" format used for variables would refuse it.
    if (!PyArg_ParseTuple(args, "L", &budget)) {
        PyErr_Clear();
        return type_error("parameter must be an int.");
    }
    if (!plugin_call(self, [&] { (self->solver->*operation)(budget); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_SetConfBudget(PyAbstractSolver *self, PyObject *args) {
    return set_budget(self, args, &iSAT::setConflictsBudget);
}

static PyObject *PyAbstractSolver_SetPropBudget(PyAbstractSolver *self, PyObject *args) {
    return set_budget(self, args, &iSAT::setPropagationBudget);
}

static PyObject *PyAbstractSolver_SetIncremental(PyAbstractSolver *self, PyObject *) {
    // void_call supplies the usability check, the guarded call and the None result, so nothing
    // else is needed here.
    return void_call(self, &iSAT::setIncremental);
}

static PyObject *PyAbstractSolver_GetPolarity(PyAbstractSolver *self, PyObject *args) {
    int var = 0;
    if (!variable_argument(self, args, var))
        return nullptr;
    // The three states map to True for SAT, None for UNKNOWN and False for anything else.
    // PyAbstractSolver_Value tests in another order and lets the remainder become True, so the two
    // tails are not interchangeable.
    E_STATE state = UNKNOWN;
    if (!plugin_call(self, [&] { state = self->solver->getPolarity(var); }))
        return nullptr;
    if (state == SAT)
        Py_RETURN_TRUE;
    if (state == UNKNOWN)
        Py_RETURN_NONE;
    Py_RETURN_FALSE;
}

static PyObject *PyAbstractSolver_SetPolarity(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    int var = 0, polarity = 0;
    // "p" takes any object and stores its truth value as 0 or 1 in an int, so set_polarity(3, [])
    // gives var 3 and polarity 0. variable_argument cannot be used here because it accepts exactly
    // one argument, hence the separate variable check below.
    if (!PyArg_ParseTuple(args, "ip", &var, &polarity)) {
        PyErr_Clear();
        return type_error("parameters must be an integer and a boolean value.");
    }
    if (!solver_check_variable(self, var))
        return nullptr;
    if (!plugin_call(self, [&] { self->solver->setVarPolarity(var, polarity != 0); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_UnsetPolarity(PyAbstractSolver *self, PyObject *args) {
    int var = 0;
    if (!variable_argument(self, args, var))
        return nullptr;
    if (!plugin_call(self, [&] { self->solver->unsetVarPolarity(var); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_TraceProof(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    const char *path = nullptr;
    // "s" yields a pointer into the Python string, which args keeps alive for the length of this
    // call, so no copy is made. A string with a NUL inside fails to parse and gets the same
    // TypeError as a non-string.
    if (!PyArg_ParseTuple(args, "s", &path)) {
        PyErr_Clear();
        return type_error("parameter must be file name.");
    }
    if (!plugin_call(self, [&] { self->solver->traceProof(path); }))
        return nullptr;
    Py_RETURN_NONE;
}

// The one call another thread may make while the object is busy: stopping
// that call is what it is for, and the plug-ins take it from any thread.
static PyObject *PyAbstractSolver_Interrupt(PyAbstractSolver *self, PyObject *) {
    // The other methods start with solver_usable. This one asks only whether the object has been
    // given up, since a busy object is exactly the case it has to serve.
    if (!solver_not_given_up(self))
        return nullptr;
    if (!plugin_call(self, [&] { self->solver->interrupt(); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_ClearInterrupt(PyAbstractSolver *self, PyObject *) {
    // Unlike interrupt, this goes through void_call and so through solver_usable, the ordinary
    // check.
    return void_call(self, &iSAT::clearInterrupt);
}

static PyObject *PyAbstractSolver_Value(PyAbstractSolver *self, PyObject *args) {
    int var = 0;
    if (!variable_argument(self, args, var))
        return nullptr;
    E_STATE state = UNKNOWN;
    if (!plugin_call(self, [&] { state = self->solver->getValue(var); }))
        return nullptr;
    // UNKNOWN has to be tested before the final return, which turns whatever is left into True. A
    // variable without a value therefore reads as None and not as a truth value.
    if (state == UNKNOWN)
        Py_RETURN_NONE;
    if (state == UNSAT)
        Py_RETURN_FALSE;
    Py_RETURN_TRUE;
}

static PyObject *PyAbstractSolver_SetDecisionVar(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    // dec keeps its 0 when the second argument is left out, so set_decision_var(5) makes the same
    // native call as set_decision_var(5, False).
    int var = 0, dec = 0;
    if (!PyArg_ParseTuple(args, "i|p", &var, &dec)) {
        PyErr_Clear();
        return type_error("parameter must be an integer and optionally a boolean value.");
    }
    if (!solver_check_variable(self, var))
        return nullptr;
    if (!plugin_call(self, [&] { self->solver->setDecisionVariable(var, dec != 0); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_IsFullModel(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    bool full = false;
    if (!plugin_call(self, [&] { full = self->solver->isFullModel(); }))
        return nullptr;
    return bool_of(full);
}

static PyObject *PyAbstractSolver_NumConflicts(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    int64_t n = 0;
    if (!plugin_call(self, [&] { n = self->solver->getNumConflicts(); }))
        return nullptr;
    // The full 64-bit count is converted. If that fails, nullptr goes back with the interpreter's
    // own exception, not a replaced message as in PyAbstractSolver_MaxVar.
    return PyLong_FromLongLong(n);
}

static PyObject *PyAbstractSolver_LearntClauses(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    // One inner vector per clause. The nested Python list is built after the native call has
    // finished.
    std::vector<std::vector<int>> learnt;
    if (!plugin_call(self, [&] { self->solver->getLearntClauses(learnt); }))
        return nullptr;
    return Get_Vector_Of_Ints_Vector_From_C_To_Python(learnt);
}

static PyObject *PyAbstractSolver_SetStaticHeuristic(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    PyObject *heuristic_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O", &heuristic_obj)) {
        PyErr_Clear();
        return type_error("parameter must be a list of integers.");
    }
    // The vector is on the heap because ownership passes to the solver below. Until then the
    // unique_ptr frees it on every early return.
    std::unique_ptr<std::vector<int>> heuristic(new std::vector<int>());
    // The reader's exception is passed on unchanged here, unlike the parse failure above, which
    // gets a fixed message.
    if (!Get_Int_Vect_Form_Python_To_C(heuristic_obj, *heuristic))
        return nullptr;
    // The whole list is checked before anything is handed over, so one bad literal leaves the
    // solver's current heuristic untouched.
    for (int lit : *heuristic) {
        // The sign is dropped in 64 bits: -7 gives 7, and -2147483648 gives 2147483648, a value
        // that negation in int could not hold.
        long long magnitude = lit < 0 ? -static_cast<long long>(lit) : lit;
        if (!solver_check_variable(self, magnitude))
            return nullptr;
    }
    // release() runs inside the lambda, as the argument is evaluated. If plugin_call never runs
    // the lambda, the unique_ptr still owns the vector; once setStaticHeuristic is entered, this
    // function no longer frees it.
    if (!plugin_call(self, [&] { self->solver->setStaticHeuristic(heuristic.release()); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_EnableStaticHeuristic(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    // The default of 1 makes a call without arguments switch the heuristic on. "i" needs an
    // integer, which True and False are, and any nonzero number counts as true.
    int enable = 1;
    if (!PyArg_ParseTuple(args, "|i", &enable)) {
        PyErr_Clear();
        return type_error("parameter must be a boolean value.");
    }
    if (!plugin_call(self, [&] { self->solver->enableStaticHeuristic(enable != 0); }))
        return nullptr;
    Py_RETURN_NONE;
}

static PyObject *PyAbstractSolver_GetActivities(PyAbstractSolver *self, PyObject *) {
    if (!solver_usable(self))
        return nullptr;
    std::vector<double> activities;
    if (!plugin_call(self, [&] { self->solver->getActivities(activities); }))
        return nullptr;
    return Get_Vect_Double_From_C_To_Python(&activities);
}

static PyObject *PyAbstractSolver_Clone(PyAbstractSolver *self, PyObject *) {
    // Cloning needs version 3 or later, and an older solver is refused before clone is reached.
    if (!solver_version_at_least(self, 3) || !solver_usable(self))
        return nullptr;
    // Starts null so that a clone call giving no solver is caught below as an error. A non-null
    // copy has no owner until PyAbstractSolver_Wrap puts it into a new Python object.
    iSAT *copy = nullptr;
    if (!plugin_call(self, [&] { copy = self->solver->clone(); }))
        return nullptr;
    if (!copy)
        return type_error("Error creating Solver");
    // The copy belongs to the plug-in that made the original, whatever
    // type the original shows now.
    return PyAbstractSolver_Wrap(Py_TYPE(self), copy, self->entries);
}

static PyObject *PyAbstractSolver_UnsatState(PyAbstractSolver *self, PyObject *) {
    // Same order as in PyAbstractSolver_GetTrail and PyAbstractSolver_Clone: version first, here
    // at least 5, then the state of the object.
    if (!solver_version_at_least(self, 5) || !solver_usable(self))
        return nullptr;
    bool unsat = false;
    if (!plugin_call(self, [&] { unsat = self->solver->unsatState(); }))
        return nullptr;
    return bool_of(unsat);
}

#define METHOD HOST_TABLE_ENTRY

// The flags decide how Python calls each function, so they must agree with its parameters:
// METH_KEYWORDS adds a third argument for the keywords, and METH_NOARGS passes null as the second.
// METH_CLASS on get_config makes the first argument the type instead of an instance. The row of
// nulls ends the table and must stay last.
PyMethodDef PyAbstractSolver_methods[] = {
    METHOD("new_var", PyAbstractSolver_NewVar, METH_NOARGS, "Create a new variable."),
    METHOD("add_clauses", PyAbstractSolver_AddClauses, METH_VARARGS, "Adds a list of clauses."),
    METHOD("add_clause", PyAbstractSolver_AddClause, METH_VARARGS, "Adds a new clauses."),
    METHOD("load_cnf", PyAbstractSolver_LoadCnf, METH_VARARGS | METH_KEYWORDS,
           "Parse a cnf file into the solver"),
    METHOD("load_wcnf", PyAbstractSolver_LoadWcnf, METH_VARARGS | METH_KEYWORDS,
           "Parse a wcnf file into the solver"),
    METHOD("solve", PyAbstractSolver_Solve, METH_VARARGS | METH_KEYWORDS,
           "Search for a model that respects a given set of assumptions."),
    METHOD("max_var", PyAbstractSolver_MaxVar, METH_NOARGS, "Return the number of vars."),
    METHOD("num_clauses", PyAbstractSolver_NumClauses, METH_NOARGS,
           "Return the current number of clauses."),
    METHOD("model", PyAbstractSolver_Model, METH_NOARGS, "Return the model description."),
    METHOD("get_trail", PyAbstractSolver_GetTrail, METH_VARARGS,
           "Obtain all the literals in unit clauses (in original and learnt clauses)."),
    METHOD("propagate", PyAbstractSolver_Propagate, METH_VARARGS | METH_KEYWORDS,
           "Propagate method description."),
    METHOD("set_conf_budget", PyAbstractSolver_SetConfBudget, METH_VARARGS,
           "Set conflicts budget method description."),
    METHOD("set_prop_budget", PyAbstractSolver_SetPropBudget, METH_VARARGS,
           "Set propagation budget method description."),
    METHOD("solve_limited", PyAbstractSolver_SolveLimited, METH_VARARGS | METH_KEYWORDS,
           "Solve limited method description."),
    METHOD("core", PyAbstractSolver_Core, METH_NOARGS, "Core method description."),
    METHOD("set_incremental", PyAbstractSolver_SetIncremental, METH_NOARGS,
           "Set incremental method description."),
    METHOD("get_polarity", PyAbstractSolver_GetPolarity, METH_VARARGS,
           "Get polarity method description."),
    METHOD("set_polarity", PyAbstractSolver_SetPolarity, METH_VARARGS,
           "Set polarity method description."),
    METHOD("unset_polarity", PyAbstractSolver_UnsetPolarity, METH_VARARGS, nullptr),
    METHOD("trace_proof", PyAbstractSolver_TraceProof, METH_VARARGS,
           "Trace proof method description."),
    METHOD("interrupt", PyAbstractSolver_Interrupt, METH_NOARGS, "Interrupt method description."),
    METHOD("clear_interrupt", PyAbstractSolver_ClearInterrupt, METH_NOARGS, nullptr),
    METHOD("value", PyAbstractSolver_Value, METH_VARARGS, "Get variable value method description."),
    METHOD("set_decision_var", PyAbstractSolver_SetDecisionVar, METH_VARARGS,
           "Set decision variable method description."),
    METHOD("is_full_model", PyAbstractSolver_IsFullModel, METH_NOARGS,
           "Is Full assignment method description."),
    METHOD("num_conflicts", PyAbstractSolver_NumConflicts, METH_NOARGS,
           "Get number of conflicts method description."),
    METHOD("learnt_clauses", PyAbstractSolver_LearntClauses, METH_NOARGS,
           "Get learnt clauses method description."),
    METHOD("solve_hard_limited", PyAbstractSolver_SolveHardLimited, METH_VARARGS | METH_KEYWORDS,
           "Search for a model that respects a given set of assumptions, within strict budget."),
    METHOD("set_static_heuristic", PyAbstractSolver_SetStaticHeuristic, METH_VARARGS,
           "Set a static heuristic through a list of pairs (variable, bool)."),
    METHOD("enable_static_heuristic", PyAbstractSolver_EnableStaticHeuristic, METH_VARARGS,
           "Activate the static heuristic."),
    METHOD("get_activities", PyAbstractSolver_GetActivities, METH_NOARGS,
           "Get activities of the variables."),
    METHOD("clone", PyAbstractSolver_Clone, METH_NOARGS, "Clones the solver."),
    METHOD("unsat_state", PyAbstractSolver_UnsatState, METH_NOARGS,
           "Returns True if the solver is in an unsat state."),
    METHOD("set", PyAbstractSolver_Set, METH_VARARGS,
           "Set the parameter given as a key equal to given value."),
    METHOD("get", PyAbstractSolver_Get, METH_VARARGS,
           "Get the parameter associated with the given key."),
    METHOD("get_config", PyAbstractSolver_GetConfig, METH_NOARGS | METH_CLASS,
           "Return the solver configuration."),
    {nullptr, nullptr, 0, nullptr},
};
