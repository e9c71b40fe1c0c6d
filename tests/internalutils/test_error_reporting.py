"""How a program ends on its user's error: one line, or the traceback with BRANTLE_DEBUG=1."""

import os
import subprocess
import sys
import textwrap

import pytest

from brantle.internalutils.usererrors import error_line

PROGRAMS = {
    # The outermost frame of a program's own main.
    "wrapped main": """
        from brantle.internalutils import report_user_errors
        def main():
            raise ValueError("Output already exists.\\nRemove it")
        report_user_errors(main)
    """,
    # A marked block deep inside; every caller still sees the exception.
    "marked block": """
        from brantle.internalutils import user_facing_errors
        def command():
            with user_facing_errors():
                raise ValueError("Output already exists.\\nRemove it")
        def main():
            try:
                command()
            except ValueError as error:
                print("caller saw", type(error).__name__, flush=True)
                raise
        main()
    """,
}


def run_program(text, debug):
    env = dict(os.environ)
    env.pop("BRANTLE_DEBUG", None)
    if debug is not None:
        env["BRANTLE_DEBUG"] = debug
    return subprocess.run([sys.executable, "-c", textwrap.dedent(text)], capture_output=True,
                          text=True, env=env, timeout=60)


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("debug", [None, "0", "1"])
def test_a_users_error_ends_the_program(program, debug):
    result = run_program(PROGRAMS[program], debug)
    assert result.returncode == 1
    if debug == "1":
        assert result.stderr.startswith("Traceback (most recent call last):\n")
        assert result.stderr.endswith("ValueError: Output already exists.\nRemove it\n")
    else:
        assert result.stderr == "error: Output already exists. Remove it\n"
    if program == "marked block":
        assert result.stdout == "caller saw ValueError\n"


@pytest.mark.parametrize("text, code, stderr", [
    # What the wrapped main returns or exits with passes through.
    ("report_user_errors(lambda: 7) == 7 or sys.exit(9)", 0, ""),
    ("report_user_errors(sys.exit, 3)", 3, ""),
    # An error caught after the marked block no longer counts; a later
    # unrelated one gets its traceback.
    ("""
     try:
         with user_facing_errors():
             raise KeyError("gone")
     except KeyError:
         pass
     raise RuntimeError("a fault of the program")
     """, 1, "RuntimeError: a fault of the program\n"),
])
def test_what_is_left_alone(text, code, stderr):
    result = run_program("import sys\nfrom brantle.internalutils import report_user_errors, "
                         "user_facing_errors\n" + textwrap.dedent(text), None)
    assert result.returncode == code
    assert result.stderr.endswith(stderr)
    if stderr:
        assert "Traceback" in result.stderr


@pytest.mark.parametrize("error, line", [
    (NotADirectoryError("exp1"), "error: exp1: Not a directory"),
    (FileNotFoundError(2, "No such file or directory", "/x/logs"),
     "error: [Errno 2] No such file or directory: '/x/logs'"),
    (FileNotFoundError("task t.cnf not found"), "error: task t.cnf not found"),
    (IndexError("Task x not in set of tasks"), "error: Task x not in set of tasks"),
    (KeyError("s9"), "error: 's9'"),
    (RuntimeError(), "error: RuntimeError"),
    # control characters from elsewhere (a server's reason phrase) are shown,
    # not obeyed; line breaks still become blanks
    (OSError("HTTP Error 500: \x1b]0;owned\x07\x1b[2J\x9b\tend\r\nnext"),
     "error: HTTP Error 500: \\x1b]0;owned\\x07\\x1b[2J\\x9b\\x09end next"),
])
def test_error_line(error, line):
    assert error_line(error) == line
