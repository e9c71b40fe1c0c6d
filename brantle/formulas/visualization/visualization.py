"""
Print clauses with chosen literals highlighted in colour.

.. code-block:: python

    >>> from brantle.formulas.visualization import print_clauses_color
    >>> print_clauses_color([[-2], [3]], [[1, -2, 3], [4, 5]])
    [1, -2, 3]

Only the first clause is printed (it holds a literal of one of the sets), with
-2 in the first colour pair and 3 in the second.
"""

from typing import List, Union

from termcolor import COLORS, HIGHLIGHTS, colored


def remove_light_variants(table: dict) -> None:
    """Deletes, in place, every key of ``table`` that names a light or dark variant."""
    for key in list(table):
        if "light_" in key or "dark_" in key:
            del table[key]


def get_color_tuples_to_consider() -> list:
    """
    :return: a new list of the default ``(text colour, background)`` pairs,
        chosen so that the text stays readable on its background.
    """
    colors = dict(COLORS)
    highlights = dict(HIGHLIGHTS)
    colors.pop("black", None)
    highlights.pop("on_black", None)
    remove_light_variants(colors)
    remove_light_variants(highlights)

    pairs = []
    for c in colors:
        if "grey" not in c:
            pairs.append((c, "on_grey"))
    for c in colors:
        if "white" not in c and "cyan" not in c:
            pairs.append((c, "on_white"))
    for h in highlights:
        if "grey" not in h and "white" not in h:
            pairs.append(("grey", h))
    return pairs


def _check_colors(colors) -> None:
    for pair in colors:
        if not isinstance(pair, (list, tuple)):
            raise ValueError("colors must be a list of tuples")
        if len(pair) != 2:
            raise ValueError("colors must be a list of tuples of length 2")
        if not isinstance(pair[0], str) or not isinstance(pair[1], str):
            raise ValueError("colors must be a list of tuples of strings")
        if pair[0] not in COLORS:
            raise ValueError("Invalid color: " + pair[0])
        if pair[1] not in HIGHLIGHTS:
            raise ValueError("Invalid color highlight: " + pair[1])


def _check_sets(sets_of_literals) -> None:
    if not isinstance(sets_of_literals, (list, tuple)):
        raise ValueError("sets_of_literals must be a list or tuple")
    for literals in sets_of_literals:
        if not isinstance(literals, (list, tuple)):
            raise ValueError("sets_of_literals must be a list of lists or tuples")
        for lit in literals:
            if not isinstance(lit, int):
                raise ValueError("sets_of_literals must be a list of lists of integers")


def print_clauses_color(sets_of_literals: List[List[int]], clauses: List[List[int]],
                        colors: Union[str, List[str]] = None,
                        filter_clauses: bool = True) -> None:
    """
    Prints clauses one per line, showing every literal that belongs to one of
    ``sets_of_literals`` in bold, in the colour pair of the first set that
    holds it.

    :param sets_of_literals: list of lists of int literals; the sign counts.
    :param clauses: iterable of clauses.
    :param colors: None for the default colour pairs; a termcolor colour
        name to show every set in that colour on grey; or a list of
        ``(colour, background)`` pairs, one per set, in order.
    :param filter_clauses: when True, print only the clauses that hold at
        least one of the literals.
    :raises ValueError: for malformed colours or sets, before anything is
        printed.
    """
    if colors is None:
        colors = get_color_tuples_to_consider()
        if len(sets_of_literals) > len(colors):
            raise ValueError("Not enough colors by default, specify a single color or a list of colors")
    if isinstance(colors, str):
        colors = [(colors, "on_grey")] * len(sets_of_literals)
    else:
        if not isinstance(colors, (list, tuple)):
            raise ValueError("colors must be a string, list or tuple")
        if len(sets_of_literals) > len(colors):
            raise ValueError("Not enough colors for the given literals")
        _check_colors(colors)
    _check_sets(sets_of_literals)

    association = list(zip(colors, sets_of_literals))
    for clause in clauses:
        texts = []
        coloured = False
        for lit in clause:
            text = str(lit)
            for (fg, bg), literals in association:
                if lit in literals:
                    text = colored(text, color=fg, on_color=bg, attrs=["bold"])
                    coloured = True
                    break
            texts.append(text)
        if coloured or not filter_clauses:
            print("[" + ", ".join(texts) + "]")
    print("", end="", flush=True)
