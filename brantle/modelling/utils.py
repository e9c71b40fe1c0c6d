"""Helpers of the modelling translators."""

import itertools


def _as_complete_tree(operands, cls):
    """
    Arranges ``operands`` as the leaves of a balanced binary tree of
    two-operand ``cls`` nodes, built by pairing neighbours round after round;
    the leaves read left to right are ``operands`` in order.

    :param operands: the leaves, any iterable (at least two for a valid tree).
    :param cls: a callable taking two positional arguments, e.g. ``Xor``.
    :return: ``cls(x1, x2)``, the root of the tree.

    .. code-block:: python

        >>> print(_as_complete_tree([Bool("a"), Bool("b"), Bool("c")], Xor))
        a ^ b ^ c
    """

    def group_pairs(iterable):
        it = iter(iterable)
        return list(itertools.zip_longest(it, it, fillvalue=None))

    pairs = group_pairs(operands)
    while len(pairs) > 1:
        new_pairs = []
        for x1, x2 in pairs:
            # A lone last element is carried up unchanged.
            new_pairs.append(x1 if x2 is None else cls(x1, x2))
        pairs = group_pairs(new_pairs)
    x1, x2 = pairs[0]
    return cls(x1, x2)
