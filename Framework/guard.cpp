#include "guard.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "frame.hpp"

sigjmp_buf environment;
volatile sig_atomic_t guard_phase = GUARD_IDLE;
iSAT *volatile interrupt_target = nullptr;
volatile sig_atomic_t sigint_arrived = 0;
volatile sig_atomic_t sigint_deferred = 0;

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

PyOS_sighandler_t set_siginit_solve(PyOS_sighandler_t handler) {
    if (!on_main_thread())
        return nullptr;
    sigint_arrived = 0;
    sigint_deferred = 0;
    std::memset(&environment, 0, sizeof(environment));
    guard_phase = GUARD_SETUP;
    return PyOS_setsig(SIGINT, handler);
}

void free_sigint_solve(PyOS_sighandler_t previous) {
    if (!on_main_thread())
        return;
    PyOS_setsig(SIGINT, previous);
    guard_phase = GUARD_IDLE;
    // Looked at only once the previous handler is back: a SIGINT from now on
    // goes to that handler, one before has been recorded.
    if (sigint_deferred) {
        sigint_deferred = 0;
        raise(SIGINT);
    }
}

bool sigint_check_env_init() { return guard_phase == GUARD_ARMED; }

void sigint_handler(int) {
    if (!on_main_thread()) {
        // The kernel may hand a process-wide SIGINT to any thread (a timer,
        // say); only the main thread may jump, so pass it on.
        syscall(SYS_tgkill, getpid(), getpid(), SIGINT);
        return;
    }
    switch (guard_phase) {
    case GUARD_SETUP:
        sigint_arrived = 1;  // the guard looks at it as it arms
        return;
    case GUARD_ARMED:
        break;
    default:
        // After the call: one that a SIGINT stopped already takes the
        // presses that follow as the same request; otherwise the Ctrl-C is
        // handed on once the previous handler is back.
        if (!sigint_arrived)
            sigint_deferred = 1;
        return;
    }
    sigint_arrived = 1;
    bool refused = false;
    try {
        // Asked again at every SIGINT: a plug-in may take a while to reach
        // its next check, and it is never jumped out of meanwhile.
        interrupt_target->interrupt();
    } catch (...) {
        refused = true;  // e.g. not implemented: nothing else can stop it
    }
    // Outside the catch block: jumping out of one would leave the caught
    // exception registered as still being handled.
    if (refused)
        siglongjmp(environment, -1);
}

bool finish_guarded_call(PyAbstractSolver *self, GuardOutcome outcome, std::exception_ptr error) {
    switch (outcome) {
    case GuardOutcome::Returned:
        return true;
    case GuardOutcome::Abandoned:
        // The instance stopped wherever the jump found it: no call may
        // reach it again, its destruction included.
        self->abandoned = true;
        [[fallthrough]];
    case GuardOutcome::Interrupted:
        // The lock is held again: only now may the flag be written.
        solver_give_up(reinterpret_cast<PyObject *>(self), GivenUp::Interrupted);
        PyErr_SetString(PyExc_TypeError, "Interrupted solver with KeyboardInterrupt");
        return false;
    case GuardOutcome::Threw:
        translate_exception(reinterpret_cast<PyObject *>(self), error);
        return false;
    case GuardOutcome::Pending:
        return false;  // the signal handler's error is set
    }
    return false;
}
