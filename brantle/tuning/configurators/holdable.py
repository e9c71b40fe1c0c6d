"""
What a configurator's input files can hold, checked where a value enters a
scenario.  GGA and SMAC read their files line by line and a setting as
"name = value", and SMAC's readers also cut a line at "#", split it at
blanks and squeeze the white space of a value, so a text holding one of
these is read back as other values, or as a line or a setting of its own.  Each back end says which kinds each of its
files cannot hold (or, for a reader that takes only some characters,
which it takes); the refusal names the text, what it holds and the file.
"""

# Line ends as Python's universal newlines and str.splitlines() know them.
LINE_BREAKS = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")


def _is_blank(c):
    return c.isspace() and c not in LINE_BREAKS


def _any_of(holds):
    return lambda text: any(holds(c) for c in text)


# Each kind: its name in a refusal, and the test of a whole text.
COMMA = ("a comma", _any_of(",".__contains__))
QUOTE = ("a quote", _any_of("'\"".__contains__))
BRACE = ("a brace", _any_of("{}".__contains__))
HASH = ("a \"#\"", _any_of("#".__contains__))
EQUALS = ("an \"=\"", _any_of("=".__contains__))
BACKSLASH = ("a backslash", _any_of("\\".__contains__))
BLANK = ("a blank", _any_of(_is_blank))
LINE_BREAK = ("a line break", _any_of(LINE_BREAKS.__contains__))
# What a reader that squeezes white space (splits at it and joins the
# pieces with one blank) would change: a lone blank inside survives.
TAB = ("a tab", _any_of("\t".__contains__))
OTHER_SPACE = ("a white space other than a blank", _any_of(lambda c: _is_blank(c) and c not in " \t"))
TWO_BLANKS = ("two blanks in a row", lambda text: "  " in text)
END_BLANK = ("a blank at its start or end", lambda text: text[:1] == " " or text[-1:] == " ")


def only(allowed, described, named=()):
    """
    The kinds of a positive rule, for a reader that takes a text only when
    it is not empty and every character of it is one of `allowed`: the
    kinds `named` (each of single characters, all outside `allowed`), then
    an empty text, then any other character, named "a character other
    than <described>".  A character one of `named` names is left to it,
    so that a refusal names what a text holds once.
    """
    def elsewhere(text):
        return any(c not in allowed and not any(holds(c) for _, holds in named) for c in text)
    return tuple(named) + (("nothing", lambda text: text == ""),
                           ("a character other than " + described, elsewhere))


# What a "name = value" line of a settings or scenario file cannot hold.
SETTING_NAME = (HASH, EQUALS, BLANK, LINE_BREAK)
SETTING_VALUE = (HASH, EQUALS, LINE_BREAK)


def refuse_unholdable(text, what, where, kinds, of=None):
    """
    Raises ValueError when `text` holds one of `kinds`, naming every kind
    it holds, in the order of `kinds`:
    "<what> <repr of text>[ of <of>] holds ..., which <where> cannot hold".

    :param text: the text as it would be written into the file.
    :param what: names the text, such as "The instance".
    :param where: the file, such as "SMAC's scenario file".
    :param kinds: the kinds the file cannot hold.
    :param of: what the text belongs to, such as a parameter's name.
    """
    held = [name for name, holds in kinds if holds(text)]
    if not held:
        return
    if len(held) > 1:
        held = [", ".join(held[:-1]) + " and " + held[-1]]
    named = what + " " + repr(text) + ("" if of is None else " of " + of)
    raise ValueError(named + " holds " + held[0] + ", which " + where + " cannot hold")


def refuse_unholdable_settings(settings, what, where, value_kinds=SETTING_VALUE):
    """
    Refuses a dict of settings written as "name = value" lines when a name
    or a value holds what `where` cannot hold; `what` is the word for a
    name ("option", "setting"), `value_kinds` what a value cannot hold.
    """
    for name, value in settings.items():
        refuse_unholdable(str(name), "The " + what + " name", where, SETTING_NAME)
        refuse_unholdable(str(value), "The value", where, value_kinds, of=str(name))


def refuse_unholdable_params(params, where, kinds, types):
    """
    Refuses the parameters (mangled name to params dict) of the `types`
    written as a list of values when a value of the domain or the default
    holds one of `kinds`, naming the value and the parameter.
    """
    for name, info in params.items():
        if info.get("type") in types:
            for value in list(info.get("domain", ())) + [info.get("default")]:
                refuse_unholdable(str(value), "The value", where, kinds, of=name)


def refuse_unholdable_conditions(conditions, where, kinds):
    """
    Refuses conditions whose value holds one of `kinds`, naming the value
    and the parameter it governs.
    """
    for cond in conditions:
        refuse_unholdable(str(cond.value), "The condition value", where, kinds, of=cond.child)
