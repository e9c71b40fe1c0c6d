// Solver parameters through iSAT::set / iSAT::get and the plug-in's
// published descriptors.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "frame.hpp"
#include "parameters.hpp"

namespace {

// Moves solver settings between Python values and a plug-in. Setting picks the iSAT::set overload
// from the Python type of the value, while getting reads a typed memory cell and builds the
// matching Python object. The configuration query needs no solver object: it finds the plug-in
// library through the type and turns the descriptors it publishes into nested dicts. Helpers
// report failure by false or nullptr, and the entry points either pass on the Python exception
// already set or replace it with a fixed message.
const char kSetValueMessage[] =
    "parameter must be a key (string) and its value (int, float, bool or str).";

// Calls one iSAT::set overload and maps what it throws.
template <class F>
bool call_set(PyAbstractSolver *self, const char *key, const char *kind, F &&call) {
    // Handlers are tried from top to bottom, so the two specific exceptions must stay above
    // BrantleException, and the catch-all must stay last. Each handler that completes falls
    // through to the final return false.
    try {
        call();
        return true;
    } catch (const NotImplementedException &) {
        // For key "x" and an int value the text reads: On method `set` on key `x` with type `int`.
        std::string message = "On method `set` on key `";
        message += key;
        message += "` with type `";
        message += kind;
        message += "`.";
        PyErr_SetString(PyExc_NotImplementedError, message.c_str());
    } catch (const ParameterNotFoundException &e) {
        PyErr_SetString(PyExc_KeyError, e.what());
    } catch (const BrantleException &e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const std::bad_alloc &) {
        solver_out_of_memory(reinterpret_cast<PyObject *>(self));
    } catch (...) {
        brantle_fatal(reinterpret_cast<PyObject *>(self));
    }
    return false;
}

// Drops whatever error a failed conversion left behind and returns false, so callers can write it
// as their return statement.
bool refuse_value() {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, kSetValueMessage);
    return false;
}

// Gives null for a non-string, for text that cannot be encoded (a lone surrogate) and for text
// with a NUL inside. Only the encoding failure leaves a Python error pending, so the caller must
// set its own message. The pointer belongs to the string object and is valid only while that
// object lives.
const char *utf8_of(PyObject *text) {
    Py_ssize_t size = 0;
    const char *chars = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    // A C string would end at the first NUL: "a\0b" has size 3 but strlen 1, and the plug-in would
    // see a shorter key or value.
    if (!chars || std::strlen(chars) != static_cast<size_t>(size))
        return nullptr;  // not text, or text with a NUL inside
    return chars;
}

PyObject *number_of_cell(const void *cell, PARAMETER_TYPE type) {
    switch (type) {
    case BRANTLE_PT_INTEGER:
    case BRANTLE_PT_UNSIGNED_INTEGER: {
        // memcpy reads the cell without relying on its alignment or declared type. The other
        // numeric cases do the same.
        int32_t v;
        std::memcpy(&v, cell, sizeof v);
        return PyLong_FromLong(v);
    }
    case BRANTLE_PT_LONG:
    case BRANTLE_PT_UNSIGNED_LONG: {
        int64_t v;
        std::memcpy(&v, cell, sizeof v);
        return PyLong_FromLongLong(v);
    }
    case BRANTLE_PT_FLOAT: {
        float v;
        std::memcpy(&v, cell, sizeof v);
        return PyFloat_FromDouble(v);
    }
    case BRANTLE_PT_DOUBLE: {
        double v;
        std::memcpy(&v, cell, sizeof v);
        return PyFloat_FromDouble(v);
    }
    case BRANTLE_PT_STRING:
        // The cell is the character array itself, not a pointer to one. Bytes that are not valid
        // UTF-8 make the decoder return nullptr, which checked then turns into its fixed message.
        return PyUnicode_DecodeUTF8(static_cast<const char *>(cell),
                                    static_cast<Py_ssize_t>(std::strlen(static_cast<const char *>(cell))),
                                    nullptr);
    case BRANTLE_PT_BOOL:
        return PyBool_FromLong(*static_cast<const unsigned char *>(cell) != 0);
    default:
        break;
    }
    return nullptr;
}

// A host value the binding failed to make becomes one fixed message.
PyObject *checked(PyObject *value) {
    if (!value) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "error parsing returned argument.");
    }
    return value;
}

// Returns a new reference, or nullptr with an exception set for an unsupported type as well as for
// a failed conversion.
PyObject *config_cell(const void *cell, BRANTLE_CONFIG_PARAMETER_TYPE type) {
    switch (type) {
    case BRANTLE_CONFIG_LONG: {
        int64_t v;
        std::memcpy(&v, cell, sizeof v);
        return checked(PyLong_FromLongLong(v));
    }
    case BRANTLE_CONFIG_DOUBLE: {
        double v;
        std::memcpy(&v, cell, sizeof v);
        return checked(PyFloat_FromDouble(v));
    }
    case BRANTLE_CONFIG_BOOL:
        return checked(PyBool_FromLong(*static_cast<const unsigned char *>(cell) != 0));
    }
    PyErr_SetString(PyExc_TypeError, "config parameter type not supported.");
    return nullptr;
}

const char *config_type_name(BRANTLE_CONFIG_PARAMETER_TYPE type) {
    switch (type) {
    case BRANTLE_CONFIG_LONG: return "integer";
    case BRANTLE_CONFIG_DOUBLE: return "real";
    case BRANTLE_CONFIG_BOOL: return "bool";
    }
    return nullptr;
}

// {"type": ..., "domain": [lo, hi], "default": d}, or nullptr with an error.
PyObject *params_dict_of(const BrantleConfigParameter &descriptor) {
    // Settled before anything is allocated, so this early return has nothing to release.
    const char *type_name = config_type_name(descriptor.getType());
    if (!type_name) {
        PyErr_SetString(PyExc_TypeError, "config parameter type not supported.");
        return nullptr;
    }
    PyObject *params = PyDict_New();
    if (!params)
        return nullptr;
    PyObject *type = PyUnicode_FromString(type_name);
    // Each step runs only if the one before it worked, so a failure leaves the later pointers null
    // and domain null with them. Testing type and domain is then enough to cover all five.
    PyObject *lower = config_cell(descriptor.getLowerBound(), descriptor.getType());
    PyObject *upper = lower ? config_cell(descriptor.getUpperBound(), descriptor.getType()) : nullptr;
    PyObject *def = upper ? config_cell(descriptor.getDefaultValue(), descriptor.getType()) : nullptr;
    PyObject *domain = def ? PyList_New(2) : nullptr;
    bool ok = type && domain;
    if (ok) {
        // PyList_SET_ITEM takes over the reference without adding one. Clearing both pointers
        // afterwards keeps the releases below from dropping the bounds a second time.
        PyList_SET_ITEM(domain, 0, lower);
        PyList_SET_ITEM(domain, 1, upper);
        lower = upper = nullptr;  // now owned by the list
        ok = PyDict_SetItemString(params, "type", type) == 0 &&
             PyDict_SetItemString(params, "domain", domain) == 0 &&
             PyDict_SetItemString(params, "default", def) == 0;
    }
    // The dict holds its own references to what was stored, so the local ones are dropped on
    // success and failure alike. The X forms accept the pointers that stayed null.
    Py_XDECREF(type);
    Py_XDECREF(lower);
    Py_XDECREF(upper);
    Py_XDECREF(def);
    Py_XDECREF(domain);
    if (!ok) {
        Py_DECREF(params);
        return nullptr;
    }
    return params;
}

}  // namespace

// Does not check the solver itself: the caller must already have found the object usable, as
// PyAbstractSolver_Set does.
bool solver_set_parameter(PyAbstractSolver *self, PyObject *key_obj, PyObject *value) {
    const char *key = utf8_of(key_obj);
    if (!key)
        return refuse_value();
    iSAT *solver = self->solver;
    // Must come before the int test, because Python's bool is a subclass of int and True would
    // otherwise reach the int overload as 1.
    if (PyBool_Check(value)) {
        bool flag = value == Py_True;
        return call_set(self, key, "bool", [&] { solver->set(key, flag); });
    }
    if (PyLong_Check(value)) {
        int overflow = 0;
        long v = PyLong_AsLongAndOverflow(value, &overflow);
        // -1 is both a valid value and the error mark, hence the PyErr_Occurred test. Where long
        // has 64 bits, 2147483648 converts without overflow and is refused by the explicit range
        // test instead of being cut down to an int.
        if (overflow || (v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX)
            return refuse_value();
        int number = static_cast<int>(v);
        return call_set(self, key, "int", [&] { solver->set(key, number); });
    }
    if (PyFloat_Check(value)) {
        double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred())
            return refuse_value();
        return call_set(self, key, "double", [&] { solver->set(key, number); });
    }
    if (PyUnicode_Check(value)) {
        const char *chars = utf8_of(value);
        if (!chars)
            return refuse_value();
        // The plug-in gets a private copy: it may write through the pointer.
        std::string copy(chars);
        return call_set(self, key, "char*", [&] { solver->set(key, &copy[0]); });
    }
    return refuse_value();
}

PyObject *PyAbstractSolver_Set(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    // The tuple is read directly, since the value may be of several types. Both items are borrowed
    // references that args keeps alive during the call.
    if (PyTuple_GET_SIZE(args) != 2)
        return type_error("parameter must be a key and its value.");
    if (!solver_set_parameter(self, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1)))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *PyAbstractSolver_Get(PyAbstractSolver *self, PyObject *args) {
    if (!solver_usable(self))
        return nullptr;
    Parameter parameter;
    const char *key = nullptr;
    if (!PyArg_ParseTuple(args, "s", &key)) {
        PyErr_Clear();
        return type_error("parameter must be a string.");
    }
    if (!plugin_call(self, [&] { self->solver->get(key, parameter); }, KeyLookup::AsKeyError))
        return nullptr;
    PARAMETER_TYPE type = parameter.getType();
    // The range test relies on BRANTLE_PT_INTEGER and BRANTLE_PT_BOOL being the lowest and highest
    // types. A null value must be refused here because number_of_cell reads through the pointer
    // without testing it.
    if (type > BRANTLE_PT_BOOL || type < BRANTLE_PT_INTEGER || !parameter.getValue())
        return type_error("parameter type not supported.");
    return checked(number_of_cell(parameter.getValue(), type));
}

PyObject *PyAbstractSolver_GetConfig(PyObject *type, PyObject *) {
    // The table entry is a class method, so the first argument is the type. A type with no plug-in
    // behind it gives a null handle and ends in the same error as a library without the entry
    // point.
    void *handle = get_brantle_solver_handler(reinterpret_cast<PyTypeObject *>(type));
    configurable_isat_solver_fn describe =
        handle ? reinterpret_cast<configurable_isat_solver_fn>(dlsym(handle, "configurable_isat_solver"))
               : nullptr;
    if (!describe)
        return type_error("ERROR loading the configuration. List of options not available. ");
    std::vector<BrantleConfigParameter> descriptors;
    // With no solver object there is nothing to give plugin_call, so exceptions from the plug-in
    // are caught here.
    try {
        describe(descriptors);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (...) {
        brantle_fatal_name(reinterpret_cast<PyTypeObject *>(type)->tp_name);
    }
    PyObject *params = PyDict_New();
    if (!params)
        return nullptr;
    for (const BrantleConfigParameter &descriptor : descriptors) {
        PyObject *entry = params_dict_of(descriptor);
        // PyDict_SetItemString adds its own reference, so entry is released on both paths. If two
        // descriptors share a name, the later one replaces the earlier.
        if (!entry || PyDict_SetItemString(params, descriptor.getName(), entry) != 0) {
            Py_XDECREF(entry);
            Py_DECREF(params);
            return nullptr;
        }
        Py_DECREF(entry);
    }
    // "N" hands the reference to params over to the new dict, so it must not be released here. The
    // result has the shape {"params": {name: {...}}}.
    PyObject *config = Py_BuildValue("{sN}", "params", params);
    return config;
}
