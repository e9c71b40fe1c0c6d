#include "parseabstract.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "tools.hpp"


namespace {

[[noreturn]] void api_error(const char *what) {
    // The host error that caused it is replaced by the reader's TypeError.
    PyErr_Clear();
    throw PythonAPIException(what);
}

PyObject *make_list() {
    PyObject *list = PyList_New(0);
    if (!list)
        api_error("error parsing C vector");
    return list;
}

}  // namespace

PyObject *weight_to_host(long double weight) {
    if (!isInteger(weight))
        return PyFloat_FromDouble(static_cast<double>(weight));
    long double whole = std::trunc(weight);
    if (whole >= -9223372036854775807.0L && whole <= 9223372036854775807.0L)
        return PyLong_FromLongLong(static_cast<long long>(whole));
    // Beyond 64 bits the conversion would be undefined; the decimal digits
    // of the long double give the same integer exactly.  They fit on the
    // stack (a finite long double has at most LDBL_MAX_10_EXP + 1 of them),
    // so nothing here can throw into the interpreter.
    char digits[LDBL_MAX_10_EXP + 3];
    int n = std::snprintf(digits, sizeof digits, "%.0Lf", whole);
    if (n < 0 || static_cast<size_t>(n) >= sizeof digits) {
        PyErr_SetString(PyExc_OverflowError, "weight out of range");
        return nullptr;
    }
    return PyLong_FromString(digits, nullptr, 10);
}

// The clause at its final size.  It holds nothing but ints, so it can never
// be part of a reference cycle; leaving it out of the cyclic collector
// spares every later collection a walk over millions of such lists.
PyObject *ParseAbstract::clauseToHost(const std::vector<int> &literals) {
    Py_ssize_t n = static_cast<Py_ssize_t>(literals.size());
    PyRef clause(PyList_New(n));
    if (!clause)
        api_error("error parsing C vector");
    // A fresh int per literal, though equal literals repeat: the objects
    // then lie in the order they are made, and sharing one per literal
    // measured twice as slow on a formula with many variables (every use
    // touches the shared object's count at a scattered address).
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *value = PyLong_FromLong(literals[static_cast<size_t>(i)]);
        if (!value)
            api_error("error parsing C vector");
        PyList_SET_ITEM(clause.get(), i, value);
    }
    PyObject_GC_UnTrack(clause.get());
    return clause.release();
}

void ParseAbstract::addClause(const std::vector<int> &literals) {
    if (isat) {
        isat->addClause(literals);
        ++solverClauses;
    }
    if (!formula_t->hardClauses)
        return;
    PyRef clause(clauseToHost(literals));
    if (PyList_Append(formula_t->hardClauses.get(), clause.get()) != 0)
        api_error("error creating hard clauses");
}

void ParseAbstract::addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) {
    if (!formula_t->softClauses)
        return;
    PyRef clause(clauseToHost(literals));
    if (!lastWeightObject || weight.origin != lastWeight) {
        lastWeightObject.reset(weight_to_host(weight.origin));
        if (!lastWeightObject)
            api_error("error parsing C vector");
        lastWeight = weight.origin;
    }
    PyRef tuple(PyTuple_Pack(2, lastWeightObject.get(), clause.get()));
    if (!tuple)
        api_error("error parsing C vector");
    // A number and a clause that holds only ints: no cycle can pass here.
    PyObject_GC_UnTrack(tuple.get());
    if (PyList_Append(formula_t->softClauses.get(), tuple.get()) != 0)
        api_error("error creating soft clauses");
}

void ParseAbstract::addComment(const char *text, size_t length) {
    PyRef comment(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "replace"));
    if (!comment || PyList_Append(formula_t->comments.get(), comment.get()) != 0)
        api_error("error creating comments");
}

void ParseAbstract::mustAllocateHard() {
    if (!formula_t->hardClauses)
        formula_t->hardClauses.reset(make_list());
}

void ParseAbstract::mustAllocateSoft() {
    if (!formula_t->softClauses)
        formula_t->softClauses.reset(make_list());
}

void ParseAbstract::mustAllocateComments() {
    if (!formula_t->comments)
        formula_t->comments.reset(make_list());
}
