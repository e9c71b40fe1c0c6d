// The steps every solver method shares: the interrupted check, the version
// gates, the variable check and the translation of native exceptions.
#ifndef BRANTLE_FRAMEWORK_FRAME_HPP
#define BRANTLE_FRAMEWORK_FRAME_HPP

#include <exception>

#include "solver.hpp"

// Which host error a ParameterNotFoundException becomes.
enum class KeyLookup { AsTypeError, AsKeyError };

// Sets the host error for an exception that left a plug-in operation, or
// ends the process when it is not one of ours.
void translate_exception(PyObject *self, std::exception_ptr error,
                         KeyLookup keys = KeyLookup::AsTypeError);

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

// False (TypeError set) when an interrupt signal has abandoned a call of
// this object before.
bool solver_usable(PyAbstractSolver *self);

// False (TypeError set) when the plug-in implements an older interface.
bool solver_version_at_least(PyAbstractSolver *self, int version);

// False (host error set) when var is outside [1, getMaxVar()].
bool solver_check_variable(PyAbstractSolver *self, long long var);

// Sets a TypeError with a fixed message and answers nullptr.
PyObject *type_error(const char *message);

#endif
