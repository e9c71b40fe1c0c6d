import subprocess
import sys
import textwrap

import pytest

from brantle.internalutils import ErrorHandlerParser

# The child builds a small scenario-like command line and parses its argv.
CHILD = textwrap.dedent(
    """
    import sys
    from brantle.internalutils import ErrorHandlerParser

    parser = ErrorHandlerParser(prog="entry", description="demo command line")
    parser.add_argument("--scenario-dir", required=True)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(sys.argv[1:])
    print("OK", args.scenario_dir, args.verbose)
    """
)


def run_child(*argv):
    return subprocess.run(
        [sys.executable, "-c", CHILD, *argv], capture_output=True, text=True, timeout=60
    )


@pytest.fixture(scope="module")
def help_text():
    done = run_child("--help")
    assert done.returncode == 0
    return done.stdout


@pytest.mark.parametrize(
    "argv, message",
    [
        ([], "the following arguments are required: --scenario-dir"),
        # An abbreviation of a long option is not taken for it.
        (["--scenario", "x"], "the following arguments are required: --scenario-dir"),
        (["--scenario-dir", "x", "--verb"], "unrecognized arguments: --verb"),
        # What was typed is shown, never obeyed by the terminal.
        (["--scenario-dir", "x", "\x1b]0;t\x07"], "unrecognized arguments: \\x1b]0;t\\x07"),
    ],
)
def test_usage_error_streams_and_status(help_text, argv, message):
    done = run_child(*argv)
    assert done.returncode == 2
    assert done.stderr == "error: " + message + "\n"
    assert done.stdout == help_text
    assert "usage: entry" in help_text and "demo command line" in help_text


def test_full_options_parse():
    done = run_child("--scenario-dir", "x", "--verbose")
    assert done.returncode == 0
    assert done.stdout == "OK x True\n"
    assert done.stderr == ""


def test_allow_abbrev_cannot_be_passed():
    with pytest.raises(TypeError):
        ErrorHandlerParser(allow_abbrev=True)
