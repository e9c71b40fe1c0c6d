// The calls that may run long: they release the interpreter lock and are
// guarded against SIGINT (see guard.hpp).
#include <algorithm>

#include "frame.hpp"
#include "guard.hpp"
#include "methods.hpp"
#include "tools.hpp"

namespace {

PyObject *answer_of(E_STATE state) {
    if (state == SAT)
        Py_RETURN_TRUE;
    if (state == UNSAT)
        Py_RETURN_FALSE;
    Py_RETURN_NONE;
}

// Converts the assumptions, when given; false with a TypeError that names
// a literal refused, or 'message' for anything else.
bool assumptions_argument(PyObject *obj, std::vector<int> &assumptions, const char *message) {
    BadLiteral bad;
    if (!obj || Get_Literals_From_Python_To_C(obj, assumptions, bad))
        return true;
    if (bad.index >= 0) {
        refuse_literal(bad, "the assumptions");
    } else {
        PyErr_Clear();
        type_error(message);
    }
    return false;
}

using SolveOperation = E_STATE (iSAT::*)(const std::vector<int> &);

PyObject *guarded_solve(PyAbstractSolver *self, PyObject *args, PyObject *kwds,
                        SolveOperation operation) {
    if (!solver_usable(self))
        return nullptr;
    static const char *keywords[] = {"assumptions", nullptr};
    PyObject *assumptions_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O", const_cast<char **>(keywords),
                                     &assumptions_obj)) {
        PyErr_Clear();
        return type_error("parameter must be an int list.");
    }
    std::vector<int> assumptions;
    if (!assumptions_argument(assumptions_obj, assumptions, "parameter must be an int list."))
        return nullptr;
    iSAT *solver = self->solver;
    E_STATE state = UNKNOWN;
    std::exception_ptr error;
    GuardOutcome outcome = guarded_call(
        self, [&](bool) { state = (solver->*operation)(assumptions); }, error);
    if (!finish_guarded_call(self, outcome, error))
        return nullptr;
    return answer_of(state);
}

// Drops every occurrence of an assumption from the propagated literals,
// keeping the order of the rest.
void _remove_elements(std::vector<int> &assumptions, std::vector<int> &propagated) {
    std::sort(assumptions.begin(), assumptions.end());
    auto assumed = [&](int lit) {
        return std::binary_search(assumptions.begin(), assumptions.end(), lit);
    };
    propagated.erase(std::remove_if(propagated.begin(), propagated.end(), assumed),
                     propagated.end());
}

// The largest variable of a batch, whose literals were all checked as
// they were converted.
uint32_t largest_variable(const std::vector<std::vector<int> *> &clauses) {
    uint32_t top = 0;
    for (const std::vector<int> *clause : clauses)
        for (int lit : *clause)
            top = std::max(top, static_cast<uint32_t>(lit < 0 ? -lit : lit));
    return top;
}

// Hands the clauses over one by one, each freed once the plug-in has it.
void add_each(iSAT *solver, ClauseVectors &clauses, bool main) {
    for (std::vector<int> *&clause : clauses.items) {
        // addClause looks at no interrupt flag, so a SIGINT is taken
        // between clauses.
        if (guarded_call_stopping(main))
            break;
        solver->addClause(*clause);
        // Unlink before freeing: a jump in between may leak one clause,
        // but never frees it twice.
        std::vector<int> *done = clause;
        clause = nullptr;
        delete done;
    }
}

}  // namespace

PyObject *PyAbstractSolver_Solve(PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    return guarded_solve(self, args, kwds, &iSAT::solve);
}

PyObject *PyAbstractSolver_SolveLimited(PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    return guarded_solve(self, args, kwds, &iSAT::solveLimit);
}

PyObject *PyAbstractSolver_SolveHardLimited(PyAbstractSolver *self, PyObject *args,
                                            PyObject *kwds) {
    return guarded_solve(self, args, kwds, &iSAT::solveHardLimited);
}

PyObject *PyAbstractSolver_Propagate(PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    static const char message[] =
        "parameters can be list of integers [assumptions], a boolean [wether or not to remove "
        "assumptions from propagated literals]";
    if (!solver_usable(self))
        return nullptr;
    static const char *keywords[] = {"assumptions", "remove_assumptions", nullptr};
    PyObject *assumptions_obj = nullptr;
    int remove_assumptions = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Op", const_cast<char **>(keywords),
                                     &assumptions_obj, &remove_assumptions)) {
        PyErr_Clear();
        return type_error(message);
    }
    std::vector<int> assumptions;
    if (!assumptions_argument(assumptions_obj, assumptions, message))
        return nullptr;
    iSAT *solver = self->solver;
    std::vector<int> propagated;
    bool no_conflict = false;
    std::exception_ptr error;
    GuardOutcome outcome = guarded_call(
        self, [&](bool) { no_conflict = solver->propagate(assumptions, propagated); }, error);
    if (!finish_guarded_call(self, outcome, error))
        return nullptr;
    if (remove_assumptions)
        _remove_elements(assumptions, propagated);
    PyObject *literals = Get_Vect_Int_From_C_To_Python(&propagated);
    if (!literals)
        return nullptr;
    return Py_BuildValue("(ON)", no_conflict ? Py_True : Py_False, literals);
}

PyObject *PyAbstractSolver_AddClauses(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    PyObject *clauses_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O", &clauses_obj)) {
        PyErr_Clear();
        return type_error("parameter must be a list of integers list.");
    }
    // Every clause is converted before the first one is added, so a bad
    // clause adds nothing.
    ClauseVectors clauses;
    if (!Get_Vector_Of_Ints_Vector_From_Python_To_C(clauses_obj, clauses.items))
        return nullptr;
    iSAT *solver = self->solver;
    const PluginEntries entries = self->entries;
    const uint32_t top = entries.claim ? largest_variable(clauses.items) : 0;
    std::exception_ptr error;
    GuardOutcome outcome = guarded_call(
        self,
        [&](bool main) {
            // The batch's growth is judged before its first clause: a
            // refusal leaves the solver as it was.
            if (!top) {
                add_each(solver, clauses, main);
                return;
            }
            entries.claim(solver, top);
            try {
                add_each(solver, clauses, main);
            } catch (...) {
                entries.settle(solver);
                throw;
            }
            entries.settle(solver);
        },
        error);
    // After a jump the clauses not yet handed over are freed by ClauseVectors.
    if (!finish_guarded_call(self, outcome, error))
        return nullptr;
    Py_RETURN_NONE;
}
