#include "guard.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "frame.hpp"

sigjmp_buf environment;
volatile sig_atomic_t environment_armed = 0;
iSAT *volatile interrupt_target = nullptr;
volatile sig_atomic_t sigint_arrived = 0;
volatile sig_atomic_t sigint_deferred = 0;

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

PyOS_sighandler_t set_siginit_solve(PyOS_sighandler_t handler) {
    if (!on_main_thread())
        return nullptr;
    environment_armed = 0;
    sigint_deferred = 0;
    std::memset(&environment, 0, sizeof(environment));
    return PyOS_setsig(SIGINT, handler);
}

void free_sigint_solve(PyOS_sighandler_t previous) {
    if (!on_main_thread())
        return;
    PyOS_setsig(SIGINT, previous);
    // Looked at only once the previous handler is back: a SIGINT from now on
    // goes to that handler, one before has been recorded.
    if (sigint_deferred) {
        sigint_deferred = 0;
        raise(SIGINT);
    }
}

bool sigint_check_env_init() { return environment_armed != 0; }

void sigint_handler(int) {
    if (!on_main_thread()) {
        // The kernel may hand a process-wide SIGINT to any thread (a timer,
        // say); only the main thread may jump, so pass it on.
        syscall(SYS_tgkill, getpid(), getpid(), SIGINT);
        return;
    }
    if (!environment_armed) {
        sigint_deferred = 1;
        return;
    }
    if (sigint_arrived)
        siglongjmp(environment, -1);  // the plug-in ignored the first request
    sigint_arrived = 1;
    iSAT *target = interrupt_target;
    bool refused = false;
    try {
        target->interrupt();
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
