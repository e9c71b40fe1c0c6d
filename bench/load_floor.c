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

static PyMethodDef methods[] = {
    {"build", build, METH_O, "The clause lists of a 0-terminated buffer of native ints."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "load_floor", NULL, 0, methods,
                                    NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_load_floor(void) { return PyModule_Create(&module); }
