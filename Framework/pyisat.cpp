// The base solver type: creation, release and the shared method frame.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "frame.hpp"
#include "methods.hpp"
#include "parameters.hpp"

void brantle_fatal_name(const char *name) {
    std::string line = "Unexpected Unrecoverable error on Brantle solver: ";
    line += name;
    line += "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    exit(-1);
}

void brantle_fatal(PyObject *obj) { brantle_fatal_name(obj ? Py_TYPE(obj)->tp_name : "satwire"); }

void solver_give_up(PyObject *obj, GivenUp why) {
    if (!obj || !PyAbstractSolver_Check(obj))
        return;
    PyAbstractSolver *self = reinterpret_cast<PyAbstractSolver *>(obj);
    if (self->cancelled == GivenUp::No)
        self->cancelled = why;
}

static const char given_up_out_of_memory[] =
    "Solver was given up after running out of memory and cannot be called again";

void solver_out_of_memory(PyObject *obj) {
    if (!obj || !PyAbstractSolver_Check(obj)) {
        binding_out_of_memory(obj);
        return;
    }
    solver_give_up(obj, GivenUp::OutOfMemory);
    PyErr_SetString(PyExc_MemoryError, given_up_out_of_memory);
}

void binding_out_of_memory(PyObject *self) {
    PyErr_SetString(PyExc_MemoryError,
                    self && PyAbstractSolver_Check(self)
                        ? "Out of memory in the binding, outside the solver, which stays usable"
                        : "Out of memory in the binding");
}

// Python's MemoryError comes from a shelf of instances made in advance,
// without arguments; ours all have a message.
void name_memory_error(PyObject *self) {
    if (!PyErr_ExceptionMatches(PyExc_MemoryError))
        return;
#if PY_VERSION_HEX >= 0x030C0000
    PyObject *error = PyErr_GetRaisedException();
    bool bare = PyTuple_GET_SIZE(reinterpret_cast<PyBaseExceptionObject *>(error)->args) == 0;
    PyErr_SetRaisedException(error);
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    bool bare = value && PyTuple_GET_SIZE(reinterpret_cast<PyBaseExceptionObject *>(value)->args) == 0;
    PyErr_Restore(type, value, traceback);
#endif
    if (bare)
        binding_out_of_memory(self);
}

// A plug-in that cannot start a thread has run out of a resource as surely
// as one that cannot allocate.
static bool thread_start_failed(const std::system_error &e) {
    return e.code() == std::errc::resource_unavailable_try_again;
}

void translate_exception(PyObject *self, std::exception_ptr error, KeyLookup keys) {
    try {
        std::rethrow_exception(error);
    } catch (const NotImplementedException &e) {
        PyErr_SetString(PyExc_NotImplementedError, e.what());
    } catch (const ParameterNotFoundException &e) {
        PyErr_SetString(keys == KeyLookup::AsKeyError ? PyExc_KeyError : PyExc_TypeError, e.what());
    } catch (const BrantleException &e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const VariableRoomException &e) {
        // Refused before anything was allocated: the solver is as it was.
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc &) {
        // One bad number (a literal near 2^31) must not end the user's
        // interpreter; the instance is given up instead.
        solver_out_of_memory(self);
    } catch (const std::system_error &e) {
        if (!thread_start_failed(e))
            brantle_fatal(self);
        solver_out_of_memory(self);
    } catch (...) {
        brantle_fatal(self);
    }
}

PyObject *type_error(const char *message) {
    PyErr_SetString(PyExc_TypeError, message);
    return nullptr;
}

bool solver_idle(PyAbstractSolver *self) {
    if (self->busy) {
        PyErr_SetString(PyExc_TypeError, "Solver is busy in another thread");
        return false;
    }
    return true;
}

bool solver_usable(PyAbstractSolver *self) {
    if (!solver_idle(self))
        return false;
    return solver_not_given_up(self);
}

bool solver_not_given_up(PyAbstractSolver *self) {
    const char *message = nullptr;
    switch (self->cancelled) {
    case GivenUp::No:
        return true;
    case GivenUp::Interrupted:
        message = "Interrupted solver cannot be called again";
        break;
    case GivenUp::FailedLoad:
        message = "Solver was given up after a failed load and cannot be called again";
        break;
    case GivenUp::OutOfMemory:
        message = given_up_out_of_memory;
        break;
    }
    PyErr_SetString(PyExc_TypeError, message);
    return false;
}

bool solver_version_at_least(PyAbstractSolver *self, int version) {
    if (!solver_idle(self))
        return false;
    int have = 0;
    if (!plugin_call(self, [&] { have = self->solver->getVersion(); }))
        return false;
    if (have < version) {
        PyErr_SetString(PyExc_TypeError,
                        "This solver does not support this method (implemented interface is older)");
        return false;
    }
    return true;
}

bool solver_check_variable(PyAbstractSolver *self, long long var) {
    uint32_t max_var = 0;
    if (!plugin_call(self, [&] { max_var = self->solver->getMaxVar(); }))
        return false;
    if (var < 1 || var > static_cast<long long>(max_var)) {
        PyErr_SetString(PyExc_TypeError, "Expected variable in range [1, numVars]");
        return false;
    }
    return true;
}

static PluginEntries entries_of(PyTypeObject *tp) {
    PluginEntries entries;
    void *handle = get_brantle_solver_handler(tp);
    if (!handle)
        return entries;
    entries.destroy = reinterpret_cast<destroy_isat_solver_fn>(dlsym(handle, "destroy_isat_solver"));
    entries.claim = reinterpret_cast<claim_isat_variables_fn>(dlsym(handle, "claim_isat_variables"));
    entries.settle =
        reinterpret_cast<settle_isat_variables_fn>(dlsym(handle, "settle_isat_variables"));
    if (!entries.claim || !entries.settle)
        entries.claim = nullptr, entries.settle = nullptr;
    return entries;
}

PyObject *PyAbstractSolver_Wrap(PyTypeObject *type, iSAT *instance, const PluginEntries &entries) {
    PyObject *obj = type->tp_alloc(type, 0);
    if (!obj) {
        // The instance is ours until an object owns it.
        if (entries.destroy)
            entries.destroy(instance);
        PyErr_Clear();
        return type_error("Error creating Solver");
    }
    PyAbstractSolver *self = reinterpret_cast<PyAbstractSolver *>(obj);
    self->cancelled = GivenUp::No;
    self->busy = false;
    self->abandoned = false;
    self->solverstruct.isat = instance;
    self->solver = instance;
    self->entries = entries;
    return obj;
}

static PyObject *PyAbstractSolver_New(PyTypeObject *type, PyObject *, PyObject *kwds) {
    void *handle = get_brantle_solver_handler(type);
    create_isat_solver_fn create =
        handle ? reinterpret_cast<create_isat_solver_fn>(dlsym(handle, "create_isat_solver"))
               : nullptr;
    if (!create)
        return type_error("Error creating Solver");
    iSAT *instance = nullptr;
    try {
        instance = create();
    } catch (const std::bad_alloc &) {
        PyErr_SetString(PyExc_MemoryError, "Out of memory while the plug-in made the solver");
        return nullptr;
    } catch (...) {
        brantle_fatal_name(type->tp_name);
    }
    if (!instance)
        return type_error("Error creating Solver");
    PyObject *obj = PyAbstractSolver_Wrap(type, instance, entries_of(type));
    if (!obj)
        return nullptr;
    if (kwds) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwds, &pos, &key, &value)) {
            if (!solver_set_parameter(reinterpret_cast<PyAbstractSolver *>(obj), key, value)) {
                Py_DECREF(obj);  // releases the instance exactly once
                return nullptr;
            }
        }
    }
    return obj;
}

// Instances the SIGINT guard abandoned half-way through a call: their
// destructors could free what the interrupted code was changing, so they are
// left as they are, and held here so that they stay reachable rather than
// counted as leaks.
static void keep_abandoned(iSAT *instance) {
    try {
        // Never destroyed, so the list outlives every exit handler.
        static std::vector<iSAT *> *const kept = new std::vector<iSAT *>();
        kept->push_back(instance);
    } catch (const std::bad_alloc &) {
        // Left all the same, only unlisted.
    }
}

static void PyAbstractSolver_Dealloc(PyObject *obj) {
    PyAbstractSolver *self = reinterpret_cast<PyAbstractSolver *>(obj);
    PyTypeObject *tp = Py_TYPE(obj);
    if (self->solver && self->abandoned) {
        keep_abandoned(self->solver);
    } else if (self->solver) {
        if (destroy_isat_solver_fn destroy = self->entries.destroy) {
            try {
                destroy(self->solver);
            } catch (...) {
                brantle_fatal(obj);
            }
        }
        self->solver = nullptr;
        self->solverstruct.isat = nullptr;
    }
    // A host subclass of PyiSAT itself has its type reference dropped by the
    // host; one of a plug-in type (a heap type) leaves that to us, as does
    // the plug-in type itself.
    PyTypeObject *owner = tp;
    while (owner && owner->tp_dealloc != PyAbstractSolver_Dealloc)
        owner = owner->tp_base;
    bool drop_type = owner && (owner->tp_flags & Py_TPFLAGS_HEAPTYPE);
    tp->tp_free(obj);
    if (drop_type)
        Py_DECREF(tp);
}

// The host's type record has more slots than any one type sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
PyTypeObject PyAbstractSolver_Type = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "PyiSAT",                               /* tp_name */
    sizeof(PyAbstractSolver),               /* tp_basicsize */
    0,                                      /* tp_itemsize */
    PyAbstractSolver_Dealloc,               /* tp_dealloc */
    0,                                      /* tp_vectorcall_offset */
    nullptr,                                /* tp_getattr */
    nullptr,                                /* tp_setattr */
    nullptr,                                /* tp_as_async */
    nullptr,                                /* tp_repr */
    nullptr,                                /* tp_as_number */
    nullptr,                                /* tp_as_sequence */
    nullptr,                                /* tp_as_mapping */
    PyObject_HashNotImplemented,            /* tp_hash */
    nullptr,                                /* tp_call */
    nullptr,                                /* tp_str */
    nullptr,                                /* tp_getattro */
    nullptr,                                /* tp_setattro */
    nullptr,                                /* tp_as_buffer */
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, /* tp_flags */
    "Abstract Solver",                      /* tp_doc */
    nullptr,                                /* tp_traverse */
    nullptr,                                /* tp_clear */
    nullptr,                                /* tp_richcompare */
    0,                                      /* tp_weaklistoffset */
    nullptr,                                /* tp_iter */
    nullptr,                                /* tp_iternext */
    PyAbstractSolver_methods,               /* tp_methods */
    nullptr,                                /* tp_members */
    nullptr,                                /* tp_getset */
    nullptr,                                /* tp_base */
    nullptr,                                /* tp_dict */
    nullptr,                                /* tp_descr_get */
    nullptr,                                /* tp_descr_set */
    0,                                      /* tp_dictoffset */
    nullptr,                                /* tp_init */
    nullptr,                                /* tp_alloc */
    HostEdge<PyAbstractSolver_New>::call,   /* tp_new */
};
#pragma GCC diagnostic pop
