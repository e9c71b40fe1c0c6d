// Runs a long plug-in call without the interpreter lock, under a SIGINT
// guard on the main thread.
//
// A SIGINT during the call jumps back here (siglongjmp) and abandons the
// plug-in's frames without unwinding them: the instance is never called
// again.  That is the price of stopping a solver that never looks at a flag.
#ifndef BRANTLE_FRAMEWORK_GUARD_HPP
#define BRANTLE_FRAMEWORK_GUARD_HPP

#include <csetjmp>
#include <csignal>
#include <exception>

#include "solver.hpp"

extern sigjmp_buf environment;
extern volatile sig_atomic_t environment_armed;

bool on_main_thread();
PyOS_sighandler_t set_siginit_solve(PyOS_sighandler_t handler);
void free_sigint_solve(PyOS_sighandler_t previous);
bool sigint_check_env_init();
void sigint_handler(int signal);

enum class GuardOutcome { Returned, Interrupted, Threw };

// Calls body() with the lock released.  Interrupted: a SIGINT abandoned the
// call.  Threw: error holds what the plug-in threw.  Either way the previous
// SIGINT handler and then the lock are back when this returns.
template <class F>
GuardOutcome guarded_call(F &&body, std::exception_ptr &error) {
    const bool main = on_main_thread();
    PyOS_sighandler_t const previous = main ? set_siginit_solve(sigint_handler) : nullptr;
    PyThreadState *const state = PyEval_SaveThread();
    volatile GuardOutcome outcome = GuardOutcome::Returned;
    if (main && sigsetjmp(environment, 1) != 0) {
        outcome = GuardOutcome::Interrupted;
    } else {
        if (main)
            environment_armed = 1;
        try {
            body();
        } catch (...) {
            error = std::current_exception();
            outcome = GuardOutcome::Threw;
        }
    }
    environment_armed = 0;
    if (main)
        free_sigint_solve(previous);
    PyEval_RestoreThread(state);
    return outcome;
}

// The common ending of a guarded call: false with a host error set unless
// the call returned normally.
bool finish_guarded_call(PyAbstractSolver *self, GuardOutcome outcome, std::exception_ptr error);

#endif
