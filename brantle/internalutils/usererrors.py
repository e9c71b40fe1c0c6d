"""
How brantle's programs end on an error that their user caused: one line,
"error: " and the exception's message, on standard error, and exit status 1.
With ``BRANTLE_DEBUG=1`` in the environment the exception goes on to the
interpreter, which prints the whole traceback (and also exits with 1).

Two ways in, for two kinds of program:

- :func:`report_user_errors` is the outermost frame of a program's own
  ``main``: ``report_user_errors(main)``;
- :func:`user_facing_errors` marks a block inside a longer road (a scenario's
  command line, reached from an entry-point script that brantle does not
  own): the exceptions that leave the block still propagate to every caller,
  and only if one of them ends the program uncaught is it reported in one
  line instead of a traceback.
"""

import contextlib
import errno
import os
import sys

DEBUG_VARIABLE = "BRANTLE_DEBUG"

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
