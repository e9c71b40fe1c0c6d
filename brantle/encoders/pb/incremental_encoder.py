"""
At-most-k constraints whose bound can be lowered step by step.

:class:`IncrementalEncoder` encodes "the weighted sum of the true literals is
at most ``bound``" once, then lowers the bound by returning only the clauses
to add to those given so far. Nothing is encoded again, so a solver that has
received the earlier clauses keeps what it has learnt from them. This is what
a linear search on the cost of a MaxSAT problem needs.

Unit weights use PySAT's incremental totalizer, other weights PBLib's
incremental pseudo-Boolean constraint.

.. code-block:: python

    >>> from brantle.encoders.pb import IncrementalEncoder
    >>> enc = IncrementalEncoder([1, 2, 3], bound=3, max_var=3)
    >>> top, clauses = enc.get_init_clauses()
    >>> top, clauses = enc.extend(1)
    >>> len(clauses)
    1
"""

from pypblib import pblib
from pysat.card import ITotalizer

from brantle.encoders.pb.encoder import (BEST, MAX_INT64, Encoder, check_bound,
                                         has_unit_weights, max_id, pb_config,
                                         prepare, without_empty_clause)


class _TotalizerContext:
    """Incremental context of unit weights: a totalizer tree."""

    def __init__(self, literals, bound, top):
        self.literals = literals
        self.bound = bound
        self.top = top
        self.tree = None
        self.init_clauses = []
        if not literals:
            return
        n = len(literals)
        # The first bound is often trivially true (a MaxSAT search starts at
        # the sum of all weights). A tree counting up to n has a quadratic
        # number of clauses, so count only as far as the bound needs, and at
        # least to 1, which already mentions every input; later tightenings
        # raise the count only as far as they need.
        self.tree = ITotalizer(literals, ubound=bound if bound < n else 1, top_id=top)
        clauses = list(self.tree.cnf.clauses)
        if bound < n:
            clauses.append([-self.tree.rhs[bound]])
        self.top = max_id(clauses, top)
        self.init_clauses = clauses

    def extend(self, bound):
        if bound >= self.bound:
            return self.top, []
        self.bound = bound
        if bound >= len(self.literals):
            return self.top, []
        clauses = []
        if bound > self.tree.ubound:
            known = len(self.tree.cnf.clauses)
            self.tree.increase(ubound=bound)
            clauses.extend(self.tree.cnf.clauses[known:])
        clauses.append([-self.tree.rhs[bound]])
        self.top = max_id(clauses, self.top)
        return self.top, clauses


class _PseudoBooleanContext:
    """Incremental context of other weights: a PBLib incremental constraint."""

    def __init__(self, literals, weights, bound, top):
        self.literals = literals
        self.bound = bound
        self.constraint = None
        # A literal that alone exceeds the first bound is false for good; this
        # also keeps PBLib's 64-bit sum from overflowing where it can.
        clauses = [[-lit] for lit, w in zip(literals, weights) if w > bound]
        rest = [(lit, w) for lit, w in zip(literals, weights) if w <= bound]
        total = sum(w for _, w in rest)
        if total > MAX_INT64:
            raise ValueError("The weights sum to {0}, beyond the 64-bit range".format(total))
        if rest:
            self.config = pb_config()
            self.aux = pblib.AuxVarManager(top + 1)
            self.database = pblib.VectorClauseDatabase(self.config)
            # Even a trivially true first bound leaves an encoding that later
            # bounds can tighten.
            self.constraint = pblib.IncPBConstraint(
                [pblib.WeightedLit(lit, w) for lit, w in rest], pblib.LEQ, bound)
            pblib.Pb2cnf(self.config).encode_inc_initial(self.constraint, self.database, self.aux)
            clauses.extend(self.database.get_clauses())
        self.init_clauses = without_empty_clause(clauses, literals)
        # Every literal outside PBLib's auxiliaries is at most top, and the
        # manager knows the largest auxiliary it handed out: no need to scan
        # the (often hundreds of thousands of) clauses for it.
        self.top = max(top, self.aux.get_biggest_returned_auxvar()) if rest else top

    def extend(self, bound):
        if bound >= self.bound:
            return self.top, []
        self.bound = bound
        if self.constraint is None:
            return self.top, []
        # The database keeps every clause it was given: empty it so that only
        # the new clauses are returned.
        self.database.clear_database()
        self.constraint.encode_new_leq(bound, self.database, self.aux)
        clauses = without_empty_clause(self.database.get_clauses(), self.literals)
        self.top = max(self.top, self.aux.get_biggest_returned_auxvar())
        return self.top, clauses


_INCREMENTAL_CONTEXTS = (_TotalizerContext, _PseudoBooleanContext)


class IncrementalEncoder:
    """
    An at-most-k constraint whose bound can later be lowered: the sum of the
    weights of the true literals is at most ``bound``.

    :param literals: the literals of the sum; a literal may repeat, and a
        literal and its negation may both occur: each occurrence counts.
    :param bound: the first bound, at least 0.
    :param weights: the weight of each literal, in the order of ``literals``;
        None gives every literal the weight 1. Literals of weight 0 are left
        out.
    :param max_var: the largest variable id in use; auxiliary variables are
        numbered from ``max_var`` + 1 on (and above every literal). None means
        the largest variable of the literals.
    :param encoding: "best" (the default) encodes incrementally. Any other
        encoding name of :meth:`Encoder.at_most_k` encodes the first bound
        with that encoding, and such an encoding cannot be extended.

    :type literals: list(int)
    :type bound: int
    :type weights: list(int) or None
    :type max_var: int or None
    :type encoding: str

    The constructor only keeps its arguments; :meth:`get_init_clauses` makes
    the first clauses and :meth:`extend` lowers the bound.
    """

    def __init__(self, literals, bound=1, weights=None, max_var=None, encoding=BEST):
        self.literals = literals
        self.bound = bound
        self.weights = weights
        self.max_var = max_var
        self.encoding = encoding
        self.context = None

    def get_init_clauses(self):
        """
        Encodes the constraint with the kept arguments and keeps the
        incremental context for :meth:`extend`.

        :return: the pair (largest variable id used, list of clauses); the id
            is at least ``max_var``.

        :raises ValueError: "Same nunber of weights and literals must be
            provided." for lists of different lengths, and the other values
            that :meth:`Encoder.at_most_k` refuses.
        """
        if self.encoding != BEST:
            result = Encoder.at_most_k(self.literals, self.bound, weights=self.weights,
                                       max_var=self.max_var, encoding=self.encoding)
            self.context = self.encoding
            return result

        literals, weights, bound, top = prepare(self.literals, self.bound, self.weights,
                                                self.max_var)
        if has_unit_weights(weights):
            context = _TotalizerContext(literals, bound, top)
        else:
            context = _PseudoBooleanContext(literals, weights, bound, top)
        self.context = context
        return context.top, context.init_clauses

    def extend(self, newbound):
        """
        Lowers the bound to ``newbound``. A bound not below the current one
        changes nothing and gives no clauses.

        :return: the pair (largest variable id used so far, list of the
            clauses to add to those already given).

        :raises TypeError: "<context> is not an incremental context." before
            :meth:`get_init_clauses`, or after it for an encoding other than
            "best".
        :raises ValueError: for a negative bound.
        """
        if not isinstance(self.context, _INCREMENTAL_CONTEXTS):
            raise TypeError(str(self.context) + " is not an incremental context.")
        return self.context.extend(check_bound(newbound))
