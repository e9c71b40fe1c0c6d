"""
How brantle's programs end on an error that their user caused: one line,
"error: " and the exception's message, on standard error, and exit status 1.
With ``BRANTLE_DEBUG=1`` in the environment the exception goes on to the
interpreter, which prints the whole traceback (and also exits with 1).

Three ways in, for three kinds of program:

- :func:`report_user_errors` is the outermost frame of a program's own
  ``main``: ``report_user_errors(main)``;
- :func:`report_user_stops` is the same for a program that a user stops with
  Ctrl-C, which then ends it with one line too;
- :func:`user_facing_errors` marks a block inside a longer road (a scenario's
  command line, reached from an entry-point script that brantle does not
  own): the exceptions that leave the block still propagate to every caller,
  and only if one of them ends the program uncaught is it reported in one
  line instead of a traceback.
"""

import contextlib
import errno
import os
import signal
import sys

DEBUG_VARIABLE = "BRANTLE_DEBUG"

# The error of a solver call that a SIGINT stopped (the binding's guard).
SOLVER_INTERRUPTED = "Interrupted solver with KeyboardInterrupt"

# Exit status of a program that a Ctrl-C ended outside a solver call, as a
# shell reports a process that SIGINT ended.
INTERRUPTED_STATUS = 130

_MARK = "_brantle_user_facing"


def debugging() -> bool:
    """True when ``BRANTLE_DEBUG`` asks for full tracebacks (set, and not "0")."""
    return os.environ.get(DEBUG_VARIABLE, "") not in ("", "0")


def escape_controls(text: str, keep: str = "") -> str:
    """
    ``text`` (anything else is shown as ``str`` shows it) with each control
    character but those in ``keep`` written as an escape (ESC as
    ``\\x1b``). A message may carry text from elsewhere (a server's reason
    phrase, a name from a downloaded list) that must not move the cursor,
    recolour, retitle or clear the user's terminal.
    """
    if not isinstance(text, str):
        text = str(text)
    if text.isprintable():
        return text
    return "".join("\\x%02x" % ord(c) if (ord(c) < 32 or 127 <= ord(c) < 160)
                   and c not in keep else c for c in text)


def error_line(error: BaseException) -> str:
    """
    The one line that reports ``error``: "error: " and its message, its
    lines joined by blanks (its class name when the message is empty) and
    its control characters escaped.
    """
    message = str(error)
    if not message:
        message = type(error).__name__
    elif type(error) is NotADirectoryError and error.strerror is None:
        # Raised with nothing but the path (a command line's scenario folder),
        # which alone does not say what is wrong with it.
        message += ": " + os.strerror(errno.ENOTDIR)
    # One line, whatever the message: a reader (or a script) takes the last
    # line of standard error as the error.
    return "error: " + escape_controls(" ".join(message.splitlines()))


def _print_error_line(error):
    # The stream is looked up now: a caller may have replaced it.
    stream = sys.stderr
    stream.write(error_line(error) + "\n")
    stream.flush()


def report_user_errors(func, *args, **kwargs):
    """
    Run ``func(*args, **kwargs)`` as the outermost frame of a program and
    return what it returns. An exception (not ``SystemExit`` or
    ``KeyboardInterrupt``) ends the program with one "error: ..." line on
    standard error and exit status 1; with ``BRANTLE_DEBUG=1`` it propagates
    unchanged instead.

    .. code-block:: python

        if __name__ == "__main__":
            report_user_errors(main)
    """
    try:
        return func(*args, **kwargs)
    except Exception as error:
        if debugging():
            raise
        _print_error_line(error)
        raise SystemExit(1) from None


class _FirstInterruptOnly:
    """A SIGINT handler: KeyboardInterrupt for the first signal, nothing for
    every later one (and nothing at all once ``spent`` is set)."""

    def __init__(self):
        self.spent = False

    def __call__(self, signum, frame):
        if not self.spent:
            self.spent = True
            raise KeyboardInterrupt


def _stopping_error(error):
    """
    The error that decides how the program ends. A Ctrl-C that came while
    the error of a solver call stopped by an earlier Ctrl-C was on its way out
    (the user pressed twice) ends it as that error would have.
    """
    if isinstance(error, KeyboardInterrupt):
        seen = set()
        context = error.__context__
        while context is not None and id(context) not in seen:
            if isinstance(context, TypeError) and str(context) == SOLVER_INTERRUPTED:
                return context
            seen.add(id(context))
            context = context.__context__
    return error


def report_user_stops(func, *args, **kwargs):
    """
    :func:`report_user_errors` for a program that a user stops with Ctrl-C:
    the stop ends it with one line on standard error as well, never a
    traceback. A Ctrl-C that stopped a solver call ends it with the solver's
    "error: Interrupted solver with KeyboardInterrupt" (status 1); one
    anywhere else with "error: interrupted" (status 130). More Ctrl-Cs
    while it ends change nothing, and neither does one while the interpreter
    shuts down after the program returned: the program ends with SIGINT
    blocked on the main thread.

    The program's SIGINT handling is taken over only when it is Python's
    default; a SIGINT ignored from the start (a background job of a shell
    without job control) stays ignored, and then only a solver call, whose
    guard takes SIGINT all the same, can be stopped. With ``BRANTLE_DEBUG=1``
    the first error propagates unchanged.
    """
    handler = None
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        handler = _FirstInterruptOnly()
    outcome = None
    # Two layers: the handler raises at most once, so a KeyboardInterrupt
    # can land in the inner one's handling of an earlier error (before it
    # spends the handler), never in the outer one's.
    try:
        try:
            if handler is not None:
                signal.signal(signal.SIGINT, handler)
            result = func(*args, **kwargs)
        except BaseException as error:
            if handler is not None:
                handler.spent = True
            outcome = error
        else:
            if handler is not None:
                handler.spent = True
    except KeyboardInterrupt as late:
        outcome = late
    if handler is not None:
        # The interpreter puts the default disposition back while it shuts
        # down, and a SIGINT then would end the process by the signal; held
        # back, it is dropped when the process ends.  (Setting SIG_IGN
        # instead has the interpreter report a SIGINT that was already on
        # its way with a traceback.)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    if outcome is None:
        return result
    error = _stopping_error(outcome)
    if debugging() or not isinstance(error, (Exception, KeyboardInterrupt)):
        raise outcome
    if isinstance(error, KeyboardInterrupt):
        stream = sys.stderr
        stream.write("error: interrupted\n")
        stream.flush()
        raise SystemExit(INTERRUPTED_STATUS) from None
    _print_error_line(error)
    raise SystemExit(1) from None


def _excepthook(previous):
    def hook(kind, value, traceback):
        if getattr(value, _MARK, False) and not debugging():
            _print_error_line(value)
            return
        previous(kind, value, traceback)

    hook.brantle_previous = previous
    return hook


@contextlib.contextmanager
def user_facing_errors():
    """
    A block whose errors are the user's: an exception leaving it propagates
    unchanged, and only if it then ends the program uncaught does the program
    print one "error: ..." line (exit status 1) instead of the traceback.
    Any other uncaught exception is reported as before.
    """
    try:
        yield
    except Exception as error:
        try:
            setattr(error, _MARK, True)
        except AttributeError:
            pass
        else:
            if getattr(sys.excepthook, "brantle_previous", None) is None:
                sys.excepthook = _excepthook(sys.excepthook)
        raise
