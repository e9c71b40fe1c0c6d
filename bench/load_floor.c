/* The floor of the loader benchmark: the host lists of a CNF made in C
 * from literals already in memory, with nothing read or scanned.  This is
 * what the interpreter's own object creation costs; a reader can only add
 * to it.
 *
 *   load_floor.build(literals) -> list of lists of int
 *
 * literals is a buffer of native ints (array('i')), each clause ended by a
 * 0.  Every clause list is made at its final size and filled in place, one
 * fresh int per literal, with the cyclic collector paused, as a C
 * extension written for speed would do. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyObject *build(PyObject *self, PyObject *arg) {
    (void)self;
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
        return NULL;
    if (view.itemsize != (Py_ssize_t)sizeof(int) || !view.format || view.format[0] != 'i' ||
        view.format[1] != '\0') {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_TypeError, "expected a buffer of native ints");
        return NULL;
    }
    const int *lits = (const int *)view.buf;
    Py_ssize_t count = view.len / (Py_ssize_t)sizeof(int);
    Py_ssize_t clauses = 0;
    for (Py_ssize_t i = 0; i < count; ++i)
        clauses += lits[i] == 0;

    int was_enabled = PyGC_Disable();
    PyObject *result = PyList_New(clauses);
    Py_ssize_t at = 0;
    for (Py_ssize_t k = 0; result && k < clauses; ++k) {
        Py_ssize_t end = at;
        while (lits[end] != 0)
            ++end;
        PyObject *clause = PyList_New(end - at);
        if (!clause) {
            Py_CLEAR(result);
            break;
        }
        for (Py_ssize_t j = at; j < end; ++j) {
            PyObject *value = PyLong_FromLong(lits[j]);
            if (!value) {
                Py_DECREF(clause);
                Py_CLEAR(result);
                break;
            }
            PyList_SET_ITEM(clause, j - at, value);
        }
        if (!result)
            break;
        PyList_SET_ITEM(result, k, clause);
        at = end + 1;
    }
    if (was_enabled)
        PyGC_Enable();
    PyBuffer_Release(&view);
    return result;
}

/* build_wcnf(literals, weights) -> (hard clauses, soft clauses): weights
 * (array('q')) holds one entry per clause, negative for a hard clause; a
 * soft clause becomes the tuple (weight, clause). */
static PyObject *build_wcnf(PyObject *self, PyObject *args) {
    PyObject *clause_arg, *weight_arg;
    if (!PyArg_ParseTuple(args, "OO", &clause_arg, &weight_arg))
        return NULL;
    PyObject *clauses = build(self, clause_arg);
    if (!clauses)
        return NULL;
    Py_buffer view;
    if (PyObject_GetBuffer(weight_arg, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
        Py_DECREF(clauses);
        return NULL;
    }
    Py_ssize_t n = PyList_GET_SIZE(clauses);
    if (view.itemsize != (Py_ssize_t)sizeof(long long) || view.len / view.itemsize != n) {
        PyBuffer_Release(&view);
        Py_DECREF(clauses);
        PyErr_SetString(PyExc_TypeError, "expected one long long weight per clause");
        return NULL;
    }
    const long long *weights = (const long long *)view.buf;
    Py_ssize_t hard_count = 0;
    for (Py_ssize_t i = 0; i < n; ++i)
        hard_count += weights[i] < 0;

    int was_enabled = PyGC_Disable();
    PyObject *hard = PyList_New(hard_count);
    PyObject *soft = PyList_New(n - hard_count);
    PyObject *result = NULL;
    if (hard && soft) {
        Py_ssize_t h = 0, s = 0, i = 0;
        for (; i < n; ++i) {
            PyObject *clause = PyList_GET_ITEM(clauses, i);
            if (weights[i] < 0) {
                Py_INCREF(clause);
                PyList_SET_ITEM(hard, h++, clause);
                continue;
            }
            PyObject *weight = PyLong_FromLongLong(weights[i]);
            PyObject *pair = weight ? PyTuple_Pack(2, weight, clause) : NULL;
            Py_XDECREF(weight);
            if (!pair)
                break;
            PyList_SET_ITEM(soft, s++, pair);
        }
        if (i == n)
            result = PyTuple_Pack(2, hard, soft);
    }
    if (was_enabled)
        PyGC_Enable();
    Py_XDECREF(hard);
    Py_XDECREF(soft);
    Py_DECREF(clauses);
    PyBuffer_Release(&view);
    return result;
}

static PyMethodDef methods[] = {
    {"build", build, METH_O, "The clause lists of a 0-terminated buffer of native ints."},
    {"build_wcnf", build_wcnf, METH_VARARGS, "Hard clause lists and soft (weight, clause) tuples."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "load_floor", NULL, 0, methods,
                                    NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_load_floor(void) { return PyModule_Create(&module); }
