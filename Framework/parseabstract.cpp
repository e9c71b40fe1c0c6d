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

PyObject *clause_to_host(const std::vector<int> &literals) {
    PyObject *clause = Get_Vect_Int_From_C_To_Python(&literals);
    if (!clause)
        api_error("error parsing C vector");
    return clause;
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

void ParseAbstract::addClause(const std::vector<int> &literals) {
    if (isat)
        isat->addClause(literals);
    if (!formula_t->hardClauses)
        return;
    PyRef clause(clause_to_host(literals));
    if (PyList_Append(formula_t->hardClauses.get(), clause.get()) != 0)
        api_error("error creating hard clauses");
}

void ParseAbstract::addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) {
    if (!formula_t->softClauses)
        return;
    PyRef clause(clause_to_host(literals));
    PyRef value(weight_to_host(weight.origin));
    if (!value)
        api_error("error parsing C vector");
    PyRef tuple(PyTuple_Pack(2, value.get(), clause.get()));
    if (!tuple)
        api_error("error parsing C vector");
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
