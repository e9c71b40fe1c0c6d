// Runs a long plug-in call without the interpreter lock, under a SIGINT
// guard on the main thread.
//
// A SIGINT during the call asks the plug-in to stop through its own
// interrupt(), which the shipped adapters answer by setting an atomic flag
// (safe inside a signal handler); the call then returns at the plug-in's
// next check and the guard reports it as interrupted.  Every further SIGINT
// of the same call asks again and nothing more, however many come and
// however long the plug-in takes to reach its check.  Jumping out of the
// plug-in instead (siglongjmp) could land inside malloc or free, or in the
// middle of the solver's own bookkeeping, and leave a heap lock taken or an
// instance half updated, so the jump is kept only for a plug-in whose
// interrupt() throws: nothing else could stop that call.  An instance the
// jump abandoned is never called again, not even to destroy it; it is kept
// for the life of the process.
//
// The handler is in place a little longer than the guard is armed: from
// before the lock is given up until after the call.  A SIGINT while the call
// is being set up (its arguments are read already) stops that call as one
// during it does: the call is not started.  Once a SIGINT has stopped a
// call, the presses that follow while the guard ends it are the same
// request.  A SIGINT after a call that nothing stopped is too late to stop
// it, yet it is the user's Ctrl-C all the same, so the handler keeps it, and
// once the previous handler is back the guard raises it again for that
// handler (Python's turns it into KeyboardInterrupt right after the call; an
// ignored SIGINT stays ignored).
#ifndef BRANTLE_FRAMEWORK_GUARD_HPP
#define BRANTLE_FRAMEWORK_GUARD_HPP

#include <csetjmp>
#include <csignal>
#include <exception>

#include "solver.hpp"

// Where the main thread's guarded call stands, as the handler sees it.
enum GuardPhase : int { GUARD_IDLE, GUARD_SETUP, GUARD_ARMED, GUARD_ENDING };

extern sigjmp_buf environment;
extern volatile sig_atomic_t guard_phase;
// The instance the main thread's guarded call runs, for the handler.
extern iSAT *volatile interrupt_target;
// Set by the handler once a SIGINT came to stop the call being set up or
// running.
extern volatile sig_atomic_t sigint_arrived;
// Set by the handler for a SIGINT that came after the call; free_sigint_solve
// raises it again.
extern volatile sig_atomic_t sigint_deferred;

bool on_main_thread();
PyOS_sighandler_t set_siginit_solve(PyOS_sighandler_t handler);
void free_sigint_solve(PyOS_sighandler_t previous);
bool sigint_check_env_init();
void sigint_handler(int signal);

// Returned: the call ran to its end.  Interrupted: a SIGINT stopped it
// through the plug-in's interrupt(), or kept it from starting; the instance
// is whole.  Abandoned: the guard jumped out of the plug-in.  Threw: error
// holds what the plug-in threw.  Pending: a signal that Python's handler
// took just before (a Ctrl-C while the call's arguments were read) has
// raised its error, and the call did not start.
enum class GuardOutcome { Returned, Interrupted, Abandoned, Threw, Pending };

// True once a SIGINT asked the main thread's running guarded call to stop;
// loops of the binding's own (one plug-in call per clause) look at it
// between calls.
inline bool guarded_call_stopping(bool main) { return main && sigint_arrived; }

// Calls body(main) with the lock released and the object marked busy.
// Whatever the outcome, the previous SIGINT handler and then the lock are
// back, and the object is no longer busy, when this returns; a SIGINT that
// came after the call has been handed to that handler.
template <class F>
GuardOutcome guarded_call(PyAbstractSolver *self, F &&body, std::exception_ptr &error) {
    const bool main = on_main_thread();
    // Busy before any Python code runs: a signal handler that runs below
    // may let another thread take the lock and call this object.
    self->busy = true;
    PyOS_sighandler_t const previous = main ? set_siginit_solve(sigint_handler) : nullptr;
    // Looked at once our handler is in place: a signal from now on is the
    // guard's, one before is pending with Python.
    if (main && PyErr_CheckSignals() != 0) {
        free_sigint_solve(previous);
        self->busy = false;
        return GuardOutcome::Pending;
    }
    PyThreadState *const state = PyEval_SaveThread();
    volatile GuardOutcome outcome = GuardOutcome::Returned;
    if (main && sigsetjmp(environment, 1) != 0) {
        outcome = GuardOutcome::Abandoned;
    } else {
        if (main) {
            interrupt_target = self->solver;
            guard_phase = GUARD_ARMED;
        }
        // A SIGINT of the set-up, seen only now that a later one would ask
        // the plug-in itself: the call does not start.
        if (guarded_call_stopping(main)) {
            outcome = GuardOutcome::Interrupted;
        } else {
            try {
                body(main);
            } catch (...) {
                error = std::current_exception();
                outcome = GuardOutcome::Threw;
            }
        }
    }
    if (main) {
        guard_phase = GUARD_ENDING;
        // A stop asked for by SIGINT wins over whatever the call answered.
        if (sigint_arrived && outcome != GuardOutcome::Abandoned)
            outcome = GuardOutcome::Interrupted;
        interrupt_target = nullptr;
        free_sigint_solve(previous);
    }
    PyEval_RestoreThread(state);
    self->busy = false;
    return outcome;
}

// The common ending of a guarded call: false with a host error set unless
// the call returned normally.
bool finish_guarded_call(PyAbstractSolver *self, GuardOutcome outcome, std::exception_ptr error);

#endif
