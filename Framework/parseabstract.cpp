#include "parseabstract.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>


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

LiteralInts::~LiteralInts() {
    for (PyObject *value : table)
        Py_XDECREF(value);
}

PyObject *LiteralInts::get(int literal) {
    unsigned var = literal < 0 ? 0u - static_cast<unsigned>(literal) : static_cast<unsigned>(literal);
    if (var >= LIMIT)
        return PyLong_FromLong(literal);
    size_t slot = 2 * static_cast<size_t>(var) + (literal < 0);
    if (slot >= table.size())
        table.resize(std::max(slot + 1, 2 * table.size()), nullptr);
    PyObject *&value = table[slot];
    if (!value && !(value = PyLong_FromLong(literal)))
        return nullptr;
    Py_INCREF(value);
    return value;
}

PyObject *ParseAbstract::clause_to_host(const std::vector<int> &literals) {
    PyRef clause(PyList_New(static_cast<Py_ssize_t>(literals.size())));
    if (!clause)
        api_error("error parsing C vector");
    for (size_t i = 0; i < literals.size(); ++i) {
        PyObject *value = ints.get(literals[i]);
        if (!value)
            api_error("error parsing C vector");
        PyList_SET_ITEM(clause.get(), static_cast<Py_ssize_t>(i), value);
    }
    return clause.release();
}

PyObject *weight_to_host(long double weight) {
    if (!isInteger(weight))
        return PyFloat_FromDouble(static_cast<double>(weight));
    long double whole = std::trunc(weight);
    if (whole >= -9223372036854775807.0L && whole <= 9223372036854775807.0L)
        return PyLong_FromLongLong(static_cast<long long>(whole));
    // Beyond 64 bits the conversion would be undefined; the decimal digits
    // of the long double give the same integer exactly.
    int n = std::snprintf(nullptr, 0, "%.0Lf", whole);
    if (n < 0)
        return PyErr_NoMemory();
    std::string digits(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&digits[0], digits.size(), "%.0Lf", whole);
    return PyLong_FromString(digits.c_str(), nullptr, 10);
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
