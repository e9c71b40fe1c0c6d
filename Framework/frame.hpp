// The steps every solver method shares: the interrupted check, the version
// gates, the variable check and the translation of native exceptions.
#ifndef BRANTLE_FRAMEWORK_FRAME_HPP
#define BRANTLE_FRAMEWORK_FRAME_HPP

#include <exception>
#include <new>

#include "solver.hpp"
#include "threadwarm.hpp"

// Which host error a ParameterNotFoundException becomes.
enum class KeyLookup { AsTypeError, AsKeyError };

// Sets the host error for an exception that left a plug-in operation, or
// ends the process when it is not one of ours.  Running out of memory is a
// MemoryError, and leaves the solver object (when self is one) unusable:
// the plug-in's state after a failed allocation is unknown.  A growth the
// plug-in refused before allocating is a MemoryError that keeps the object.
void translate_exception(PyObject *self, std::exception_ptr error,
                         KeyLookup keys = KeyLookup::AsTypeError);

// Sets MemoryError and, when obj is a solver object, marks it unusable;
// the message says which.
void solver_out_of_memory(PyObject *obj);

// Sets MemoryError for memory the binding's own code could not get (a
// list converted, a result made): no solver was given up for it.
void binding_out_of_memory(PyObject *self);

// A MemoryError that Python's own calls raised inside the binding carries
// no message; it gets binding_out_of_memory's, so that every MemoryError
// the binding raises says what happened to the solver.
void name_memory_error(PyObject *self);

// Runs one call into the plug-in; false (host error set) when it threw.
template <class F>
bool plugin_call(PyAbstractSolver *self, F &&call, KeyLookup keys = KeyLookup::AsTypeError) {
    try {
        call();
        return true;
    } catch (...) {
        translate_exception(reinterpret_cast<PyObject *>(self), std::current_exception(), keys);
        return false;
    }
}

// False (TypeError set) when another thread is inside a call of this
// object that runs without the interpreter lock.
bool solver_idle(PyAbstractSolver *self);

// False (TypeError set) when the object is busy in another thread, or when
// it was given up (an interrupt signal abandoned a call of it, a load into
// it failed half way, or it ran out of memory).
bool solver_usable(PyAbstractSolver *self);

// False (TypeError set, naming why) when the object was given up.
bool solver_not_given_up(PyAbstractSolver *self);

// False (TypeError set) when the object is busy in another thread, or when
// the plug-in implements an older interface.
bool solver_version_at_least(PyAbstractSolver *self, int version);

// False (host error set) when var is outside [1, getMaxVar()].
bool solver_check_variable(PyAbstractSolver *self, long long var);

// Sets a TypeError with a fixed message and answers nullptr.
PyObject *type_error(const char *message);

// The edge between the host and the binding's C++ for one function of a
// method or module table.  A std::bad_alloc that the binding's own code
// throws (converting a list, making a result) is the host's MemoryError:
// no plug-in was in a call, so the object stays usable.  The plug-in calls
// inside have translated their own exceptions already, so nothing else can
// arrive here; should anything, it must not unwind through the host's C
// frames, which would end the process with "terminate called".
template <auto F>
struct HostEdge;

template <class Self, class... Args, PyObject *(*F)(Self *, Args...)>
struct HostEdge<F> {
    static PyObject *call(Self *self, Args... args) noexcept {
        warm_thread_exceptions();
        PyObject *obj = reinterpret_cast<PyObject *>(self);
        try {
            PyObject *result = F(self, args...);
            if (!result)
                name_memory_error(obj);
            return result;
        } catch (const std::bad_alloc &) {
            binding_out_of_memory(obj);
            return nullptr;
        } catch (...) {
            brantle_fatal(obj);
        }
    }
};

// One entry of a method or module table, called through its HostEdge.
#define HOST_TABLE_ENTRY(name, fn, flags, doc) \
    { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(HostEdge<fn>::call)), flags, doc }

#endif
