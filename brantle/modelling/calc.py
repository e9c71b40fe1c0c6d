"""Text parser of modelling expressions.

Placeholder: only the pieces the expression classes need at import time are
here. ``parse_boolean_environment`` refuses every text until the grammar is
in place. This module must import nothing of the package at load, because
the expression classes import it while they load.
"""


class ParsingException(Exception):
    """A text that the expression grammar does not accept."""

    def __init__(self, lineno, token):
        self.lineno = lineno
        self.token = token
        if token and lineno:
            message = "sly: Syntax error at line " + str(lineno) + ", token=" + str(token.type)
        elif token:
            message = "sly: Syntax error, token=" + str(token.type)
        else:
            message = "sly: Parse error in input. EOF"
        super().__init__(message)


def parse_boolean_environment(text):
    """The value that ``text`` denotes (not available yet)."""
    raise NotImplementedError("The expression text parser is not available yet")
