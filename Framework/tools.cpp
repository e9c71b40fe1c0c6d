/*
 * Converts between Python objects and C++ vectors, both ways. Going out, a list is built slot by
 * slot and dropped if an element cannot be made. Coming in, one shared loop turns an iterable into
 * 32-bit ints and can also insist that each one is a usable literal; the batch conversion runs it
 * once per clause. A refused literal comes back as its position and value with no Python exception
 * set, so that the caller can name the place when it raises the error.
 */
#include "tools.hpp"

#include <climits>
#include <string>

namespace {

// One PyObject reference, released on scope exit.
struct Ref {
    PyObject *obj;
    // Takes over the reference without adding one: a new reference can be passed straight in, a
    // borrowed one needs its own Py_INCREF. Null is accepted.
    explicit Ref(PyObject *o) : obj(o) {}
    ~Ref() { Py_XDECREF(obj); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

// A literal must be a 32-bit signed integer: anything wider would silently
// wrap into a different variable, so it is refused like a non-integer.
bool item_to_int(PyObject *item, int &out) {
    int overflow = 0;
    long long v;
    if (PyLong_Check(item)) {
        v = PyLong_AsLongLongAndOverflow(item, &overflow);
    } else {
        // Accepts objects with __index__ and refuses floats. The error is cleared because the
        // callers raise their own.
        Ref index(PyNumber_Index(item));
        if (!index.obj) {
            PyErr_Clear();
            return false;
        }
        v = PyLong_AsLongLongAndOverflow(index.obj, &overflow);
    }
    // -1 is also a valid value, so only a pending exception marks it as a failure. 2147483648 is
    // refused here, while -2147483648 passes and is left to is_literal.
    if (overflow || (v == -1 && PyErr_Occurred()) || v < INT_MIN || v > INT_MAX) {
        PyErr_Clear();
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

template <class T, PyObject *(*make)(T)>
PyObject *list_from_vector(const std::vector<T> *vect) {
    if (!vect) {
        PyErr_SetString(PyExc_TypeError, "error parsing vector (NULL pointer).");
        return nullptr;
    }
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(vect->size()));
    if (!list) {
        PyErr_SetString(PyExc_TypeError, "error creating python list object.");
        return nullptr;
    }
    for (size_t i = 0; i < vect->size(); ++i) {
        PyObject *value = make((*vect)[i]);
        if (!value) {
            // Slots not yet filled are null, which the list's deallocation tolerates.
            Py_DECREF(list);
            PyErr_SetString(PyExc_TypeError, "error creating python list object.");
            return nullptr;
        }
        // The list takes over the reference to value, so there is no Py_DECREF on this path.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
    }
    return list;
}

// PyLong_FromLong takes a long, so it does not match the make parameter for int; this wrapper
// does.
PyObject *int_object(int value) { return PyLong_FromLong(value); }

}  // namespace

PyObject *Get_Vect_Int_From_C_To_Python(const std::vector<int> *vect) {
    return list_from_vector<int, int_object>(vect);
}

PyObject *Get_Vect_Double_From_C_To_Python(const std::vector<double> *vect) {
    return list_from_vector<double, PyFloat_FromDouble>(vect);
}

PyObject *Get_Vector_Of_Ints_Vector_From_C_To_Python(const std::vector<std::vector<int>> &vect) {
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(vect.size()));
    if (!list) {
        PyErr_SetString(PyExc_TypeError, "error creating python list object.");
        return nullptr;
    }
    for (size_t i = 0; i < vect.size(); ++i) {
        PyObject *inner = Get_Vect_Int_From_C_To_Python(&vect[i]);
        if (!inner) {
            Py_DECREF(list);
            PyErr_SetString(PyExc_TypeError, "error parsing C vector.");
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), inner);
    }
    return list;
}

namespace {

// INT_MIN is excluded because its negation, 2147483648, does not fit an int.
bool is_literal(int value) { return value != 0 && value != INT_MIN; }

// The one conversion of an iterable of ints; with 'bad', every int must
// also be a literal.
bool ints_from_python(PyObject *list, std::vector<int> &vect, BadLiteral *bad) {
    // Lists and tuples are walked in place: clauses arrive by the million.
    if (PyList_CheckExact(list) || PyTuple_CheckExact(list)) {
        // This size only sets the room to reserve. The loop asks for the size again on each pass,
        // since running an item's __index__ can change the list.
        Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
        vect.reserve(vect.size() + static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(list); ++i) {
            // An item's __index__ may shrink the list under us: hold the item.
            Ref item(PySequence_Fast_GET_ITEM(list, i));
            Py_INCREF(item.obj);
            int lit;
            if (!item_to_int(item.obj, lit)) {
                PyErr_SetString(PyExc_TypeError, "parameter must be a list of int.");
                return false;
            }
            // Returns false with no exception set; the filled-in bad is the whole report. Literals
            // appended before it stay in vect.
            if (bad && !is_literal(lit)) {
                *bad = {i, lit};
                return false;
            }
            vect.push_back(lit);
        }
        return true;
    }
    // Subclasses of list and tuple come this way too, so an overridden __iter__ is respected.
    Ref iter(PyObject_GetIter(list));
    if (!iter.obj) {
        PyErr_SetString(PyExc_TypeError, "parameter must be iterable");
        return false;
    }
    Py_ssize_t hint = PyObject_LengthHint(list, 0);
    // The hint only saves reallocations, so a failing __length_hint__ is forgotten and the walk
    // goes on.
    if (hint < 0)
        PyErr_Clear();
    else if (static_cast<size_t>(hint) > vect.capacity() - vect.size())
        vect.reserve(vect.size() + static_cast<size_t>(hint));
    for (Py_ssize_t i = 0; PyObject *raw = PyIter_Next(iter.obj); ++i) {
        Ref item(raw);
        int lit;
        if (!item_to_int(item.obj, lit)) {
            PyErr_SetString(PyExc_TypeError, "parameter must be a list of int.");
            return false;
        }
        if (bad && !is_literal(lit)) {
            *bad = {i, lit};
            return false;
        }
        vect.push_back(lit);
    }
    // PyIter_Next returns null both at the end and on an error; only the pending exception tells
    // them apart.
    if (PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "parameter must be a list of int.");
        return false;
    }
    return true;
}

}  // namespace

bool Get_Int_Vect_Form_Python_To_C(PyObject *list, std::vector<int> &vect) {
    return ints_from_python(list, vect, nullptr);
}

// On false, either a TypeError is set or bad holds the literal and no exception is set; the latter
// case is for refuse_literal to raise.
bool Get_Literals_From_Python_To_C(PyObject *list, std::vector<int> &vect, BadLiteral &bad) {
    return ints_from_python(list, vect, &bad);
}

// Always returns nullptr, so a binding function can return the call directly. The value 0 selects
// one reason, and any other value is taken as out of range.
PyObject *refuse_literal(const BadLiteral &bad, const char *where) {
    const char *why = bad.value ? "its variable is beyond 2147483647"
                                : "literals are never 0 (0 ends a clause in DIMACS)";
    PyErr_Format(PyExc_TypeError, "Literal %d at index %zd of %s: %s", bad.value, bad.index, where,
                 why);
    return nullptr;
}

// On success the caller owns the vectors and releases them with Free_Vectors_Memory. A failure
// during the walk frees the whole of vectClauses, including entries it held before the call.
bool Get_Vector_Of_Ints_Vector_From_Python_To_C(PyObject *list,
                                                std::vector<std::vector<int> *> &vectClauses) {
    Ref iter(PyObject_GetIter(list));
    if (!iter.obj) {
        PyErr_SetString(PyExc_TypeError, "parameter must be iterable");
        return false;
    }
    Py_ssize_t hint = PyObject_LengthHint(list, 0);
    if (hint < 0)
        PyErr_Clear();
    else
        vectClauses.reserve(vectClauses.size() + static_cast<size_t>(hint));
    for (Py_ssize_t index = 0; PyObject *raw = PyIter_Next(iter.obj); ++index) {
        Ref item(raw);
        std::vector<int> *clause = new std::vector<int>();
        BadLiteral bad;
        if (!Get_Literals_From_Python_To_C(item.obj, *clause, bad)) {
            // Not yet in vectClauses, so the cleanup below would miss it.
            delete clause;
            Free_Vectors_Memory(vectClauses);
            // A negative index means no literal was recorded: the item was not iterable or held
            // something other than an int.
            if (bad.index < 0) {
                PyErr_SetString(PyExc_TypeError, "parameter must be a int list.");
            } else {
                std::string where = "the clause at index " + std::to_string(index) + " of the batch";
                refuse_literal(bad, where.c_str());
            }
            return false;
        }
        vectClauses.push_back(clause);
    }
    if (PyErr_Occurred()) {
        Free_Vectors_Memory(vectClauses);
        PyErr_SetString(PyExc_TypeError, "parameter must be a int list.");
        return false;
    }
    return true;
}

void Free_Vectors_Memory(std::vector<std::vector<int> *> &vectClauses) {
    for (std::vector<int> *clause : vectClauses)
        delete clause;
    // Clearing leaves no dangling pointers, so a second call does nothing.
    vectClauses.clear();
}
