"""
What a configurator's input files can hold, checked where a value enters a
scenario.  GGA and SMAC read their files line by line and a setting as
"name = value", and SMAC's readers also cut a line at "#" and split it at
blanks, so a text holding one of these is read back as other values, or as
a line or a setting of its own.  Each back end says which kinds each of its
files cannot hold; the refusal names the text, what it holds and the file.
"""

# Line ends as Python's universal newlines and str.splitlines() know them.
LINE_BREAKS = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")


def _is_blank(c):
    return c.isspace() and c not in LINE_BREAKS


# Each kind: its name in a refusal, and the test of one character.
COMMA = ("a comma", ",".__contains__)
QUOTE = ("a quote", "'\"".__contains__)
BRACE = ("a brace", "{}".__contains__)
HASH = ("a \"#\"", "#".__contains__)
EQUALS = ("an \"=\"", "=".__contains__)
BACKSLASH = ("a backslash", "\\".__contains__)
BLANK = ("a blank", _is_blank)
LINE_BREAK = ("a line break", LINE_BREAKS.__contains__)

# What a "name = value" line of a settings or scenario file cannot hold.
SETTING_NAME = (HASH, EQUALS, BLANK, LINE_BREAK)
SETTING_VALUE = (HASH, EQUALS, LINE_BREAK)


def refuse_unholdable(text, what, where, kinds, of=None):
    """
    Raises ValueError when `text` holds a character of one of `kinds`,
    naming every kind it holds, in the order of `kinds`:
    "<what> <repr of text>[ of <of>] holds ..., which <where> cannot hold".

    :param text: the text as it would be written into the file.
    :param what: names the text, such as "The instance".
    :param where: the file, such as "SMAC's scenario file".
    :param kinds: the kinds the file cannot hold.
    :param of: what the text belongs to, such as a parameter's name.
    """
    held = [name for name, holds in kinds if any(holds(c) for c in text)]
    if not held:
        return
    if len(held) > 1:
        held = [", ".join(held[:-1]) + " and " + held[-1]]
    named = what + " " + repr(text) + ("" if of is None else " of " + of)
    raise ValueError(named + " holds " + held[0] + ", which " + where + " cannot hold")


def refuse_unholdable_settings(settings, what, where):
    """
    Refuses a dict of settings written as "name = value" lines when a name
    or a value holds what `where` cannot hold; `what` is the word for a
    name ("option", "setting").
    """
    for name, value in settings.items():
        refuse_unholdable(str(name), "The " + what + " name", where, SETTING_NAME)
        refuse_unholdable(str(value), "The value", where, SETTING_VALUE, of=str(name))
