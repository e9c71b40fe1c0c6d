"""
Encoding of at-most-k constraints into clauses.

:class:`Encoder` turns the constraint "the weighted sum of the true literals
is at most ``bound``" into a list of clauses. Unit weights go to PySAT's
cardinality encodings, other weights to PBLib's pseudo-Boolean encodings.
Every encoding returns an *encoding result*: the pair (largest variable id
used, list of clauses), each clause a list of int literals. Auxiliary
variables are numbered above ``max_var``, so the clauses can be added to a
formula whose variables go up to ``max_var`` without clashing with it.

.. code-block:: python

    >>> from brantle.encoders.pb import Encoder
    >>> top, clauses = Encoder.at_most_k([1, 2, 3], 1, max_var=3)
    >>> top
    5
    >>> top, clauses = Encoder.at_most_k([1, -2, 3], 4, weights=[5, 2, 3])
    >>> [-1] in clauses
    True
"""

import operator

from pypblib import pblib
from pysat.card import CardEnc, EncType, UnsupportedBound

# Variable ids reach both libraries as C ints; weights and bounds as 64-bit
# integers. Neither checks for overflow, so values are checked here.
MAX_ID = 2 ** 31 - 1
MAX_INT64 = 2 ** 63 - 1

# PySAT's native encoding keeps the constraint as an at-most constraint rather
# than clauses, which is useless to a caller expecting clauses; it is left out.
CARD_ENCODINGS = {
    name: getattr(EncType, name)
    for name in ("pairwise", "seqcounter", "sortnetwrk", "cardnetwrk", "bitwise",
                 "ladder", "totalizer", "mtotalizer", "kmtotalizer")
}

BEST = "best"


def as_int(value, what):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("{0} must be an integer, found {1!r}".format(what, value)) from None


def check_bound(bound):
    """Returns ``bound`` as an int; refuses a negative or a too large one."""
    bound = as_int(bound, "The bound")
    if bound < 0:
        raise ValueError("Wrong bound: {0}".format(bound))
    if bound > MAX_INT64:
        raise ValueError("The bound {0} is beyond the 64-bit range".format(bound))
    return bound


def prepare(literals, bound, weights, max_var):
    """
    Checks the arguments of an at-most-k constraint and normalises them.

    Returns the tuple ``(literals, weights, bound, top)``: the literals and
    weights as new lists, with the literals of weight 0 left out (``weights``
    stays None when it was None), the bound, and ``top``, the largest of
    ``max_var`` and the variables of the literals, above which auxiliary
    variables are numbered.

    Raises ``ValueError`` for lists of different lengths, a literal that is
    0 or beyond the 32-bit id range, a negative weight or bound, a weight or
    bound beyond the 64-bit range, and a negative or too large ``max_var``;
    ``TypeError`` for values that are not integers.
    """
    literals = list(literals)
    if weights is not None:
        weights = list(weights)
        if len(weights) != len(literals):
            raise ValueError("Same nunber of weights and literals must be provided.")

    literals = [as_int(lit, "A literal") for lit in literals]
    for lit in literals:
        if lit == 0 or abs(lit) > MAX_ID:
            raise ValueError("Literal {0} is out of range: variable ids go from 1 to {1}"
                             .format(lit, MAX_ID))

    bound = check_bound(bound)

    if max_var is None:
        max_var = 0
    else:
        max_var = as_int(max_var, "max_var")
        if max_var < 0 or max_var > MAX_ID:
            raise ValueError("max_var {0} is out of range: variable ids go from 1 to {1}"
                             .format(max_var, MAX_ID))
    top = max([max_var] + [abs(lit) for lit in literals])

    if weights is not None:
        weights = [as_int(w, "A weight") for w in weights]
        for w in weights:
            if w < 0:
                raise ValueError("Weights must not be negative, found {0}".format(w))
            if w > MAX_INT64:
                raise ValueError("The weight {0} is beyond the 64-bit range".format(w))
        # A literal of weight 0 never changes the sum.
        kept = [(lit, w) for lit, w in zip(literals, weights) if w != 0]
        literals = [lit for lit, _ in kept]
        weights = [w for _, w in kept]

    return literals, weights, bound, top


def has_unit_weights(weights):
    """True when ``weights`` is None or every weight is 1."""
    return weights is None or all(w == 1 for w in weights)


def pb_config():
    """A PBLib configuration with PBLib's own choice of encoding."""
    config = pblib.PBConfig()
    config.set_PB_Encoder(pblib.PB_BEST)
    return config


def max_id(clauses, top):
    """The largest of ``top`` and the variables of ``clauses``."""
    for clause in clauses:
        for lit in clause:
            if lit > top:
                top = lit
            elif -lit > top:
                top = -lit
    return top


def without_empty_clause(clauses, literals):
    """
    Replaces an empty clause by two complementary unit clauses on the first
    input variable: formulas and solvers need not accept an empty clause, but
    every one accepts these, and the result stays unsatisfiable.
    """
    if all(clauses):
        return clauses
    var = abs(literals[0])
    return [clause for clause in clauses if clause] + [[var], [-var]]


class Encoder:
    """
    Encoders of constraints over literals into clauses. The operations are
    static and are called on the class; their clauses are returned and added
    to no formula.
    """

    @staticmethod
    def at_most_k(literals, bound, weights=None, max_var=None, encoding=BEST):
        """
        Encodes "the weighted sum of the true literals is at most ``bound``".

        :param literals: the literals of the sum; a literal may repeat, and a
            literal and its negation may both occur: each occurrence counts.
        :param bound: the largest sum allowed, at least 0.
        :param weights: the weight of each literal, in the order of
            ``literals``; None gives every literal the weight 1.
        :param max_var: the largest variable id in use; auxiliary variables
            are numbered above it and above every literal. None means the
            largest variable of the literals.
        :param encoding: "best" (the default) picks the sequential counter for
            unit weights and PBLib's choice otherwise; the names of PySAT's
            cardinality encodings ("pairwise", "seqcounter", "sortnetwrk",
            "cardnetwrk", "bitwise", "ladder", "totalizer", "mtotalizer",
            "kmtotalizer") choose one for unit weights.

        :type literals: list(int)
        :type bound: int
        :type weights: list(int) or None
        :type max_var: int or None
        :type encoding: str

        :return: the pair (largest variable id used, list of clauses); the id
            is at least ``max_var``. A bound that every assignment meets gives
            no clauses.

        :raises ValueError: "Same nunber of weights and literals must be
            provided." for lists of different lengths; also for an unknown
            encoding, a cardinality encoding given weights other than 1, a
            bound that encoding does not support, and the values that
            :func:`prepare` refuses.
        """
        literals, weights, bound, top = prepare(literals, bound, weights, max_var)
        unit = has_unit_weights(weights)

        if encoding == BEST:
            card_encoding = EncType.seqcounter if unit else None
        elif encoding in CARD_ENCODINGS:
            if not unit:
                raise ValueError("Encoding {0!r} only encodes weights of 1".format(encoding))
            card_encoding = CARD_ENCODINGS[encoding]
        else:
            raise ValueError("Unknown encoding {0!r}: use {1!r} or one of {2}".format(
                encoding, BEST, ", ".join(repr(name) for name in CARD_ENCODINGS)))

        if card_encoding is not None:
            return Encoder._cardinality(literals, bound, top, encoding, card_encoding)
        return Encoder._pseudo_boolean(literals, weights, bound, top)

    @staticmethod
    def _cardinality(literals, bound, top, name, card_encoding):
        if bound >= len(literals):
            return top, []
        try:
            cnf = CardEnc.atmost(literals, bound=bound, top_id=top, encoding=card_encoding)
        except UnsupportedBound:
            raise ValueError("Encoding {0!r} cannot encode at most {1} of {2} literals"
                             .format(name, bound, len(literals))) from None
        return max(cnf.nv, top), cnf.clauses

    @staticmethod
    def _pseudo_boolean(literals, weights, bound, top):
        # A literal that alone exceeds the bound must be false. Taking these
        # out first also keeps the sum PBLib computes within 64 bits whenever
        # it can be.
        clauses = [[-lit] for lit, w in zip(literals, weights) if w > bound]
        rest = [(lit, w) for lit, w in zip(literals, weights) if w <= bound]
        total = sum(w for _, w in rest)
        if total > bound:
            if total > MAX_INT64:
                raise ValueError("The weights sum to {0}, beyond the 64-bit range".format(total))
            formula = []
            # PBLib takes the first free id and returns the last one used.
            last = pblib.Pb2cnf(pb_config()).encode_leq(
                [w for _, w in rest], [lit for lit, _ in rest], bound, formula, top + 1)
            clauses.extend(formula)
            top = max(top, last)
        return top, without_empty_clause(clauses, literals)
