// The clause sink of the DIMACS readers: hard clauses go to a solver's
// plug-in instance, to a host list, or to both; soft clauses and comments
// to host lists.
#ifndef BRANTLE_FRAMEWORK_PARSEABSTRACT_HPP
#define BRANTLE_FRAMEWORK_PARSEABSTRACT_HPP

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "isat.hpp"
#include "scanner.hpp"

// One owned reference, released on scope exit.
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject *o) : obj(o) {}
    ~PyRef() { Py_XDECREF(obj); }
    PyRef(const PyRef &) = delete;
    PyRef &operator=(const PyRef &) = delete;
    PyObject *get() const { return obj; }
    explicit operator bool() const { return obj != nullptr; }
    void reset(PyObject *o = nullptr) {
        PyObject *old = obj;
        obj = o;
        Py_XDECREF(old);
    }
    PyObject *release() {
        PyObject *o = obj;
        obj = nullptr;
        return o;
    }

private:
    PyObject *obj = nullptr;
};

// The host lists and totals of one read.
struct formula_odt {
    PyRef softClauses;
    PyRef hardClauses;
    PyRef comments;
    scan_totals totals;
};

// The host value of a weight: an int when it has no fraction to speak of,
// otherwise a float.  New reference, nullptr (host error set) on failure.
PyObject *weight_to_host(long double weight);

class ParseAbstract : public ClauseSink {
public:
    ParseAbstract(formula_odt *formula, iSAT *isat) : formula_t(formula), isat(isat) {
        formula_t->softClauses.reset();
        formula_t->hardClauses.reset();
        formula_t->comments.reset();
    }
    ParseAbstract(const ParseAbstract &) = delete;
    ParseAbstract &operator=(const ParseAbstract &) = delete;

    void addClause(const std::vector<int> &literals) override;
    void addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) override;
    bool keepsComments() const override { return static_cast<bool>(formula_t->comments); }
    void addComment(const char *text, size_t length) override;

    // Make the empty host list unless it exists; throw PythonAPIException
    // when it cannot be made.
    void mustAllocateHard();
    void mustAllocateSoft();
    void mustAllocateComments();

    void forceFreeMemory() {
        formula_t->softClauses.reset();
        formula_t->hardClauses.reset();
    }
    bool hasSatSolver() const { return isat != nullptr; }
    // Whether the solver took a clause of this read: after that, a failed
    // read leaves it holding part of a file.
    bool solverTookClauses() const { return solverClauses != 0; }

private:
    PyObject *clauseToHost(const std::vector<int> &literals);

    formula_odt *formula_t;
    iSAT *isat;
    size_t solverClauses = 0;
    // The last soft weight and its host value: weights tend to repeat.
    long double lastWeight = 0;
    PyRef lastWeightObject;
};

#endif
