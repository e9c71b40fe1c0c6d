"""
MaxSAT by linear search on the cost, over one incremental SAT solver.

:class:`LinearMaxSat` solves a weighted formula (:class:`~brantle.formulas.WCNF`)
to optimum: it looks for an assignment that satisfies every hard clause and
leaves the least weight of soft clauses unsatisfied. Every soft clause gets
a blocking literal, an incremental at-most-k constraint keeps the weighted
sum of the true blocking literals under a bound, and after every model the
bound drops to one less than that model's cost, until the solver proves
that nothing cheaper exists.

Progress is printed in the style of the MaxSAT competitions: "c " comments,
"o " costs and one final "s " status line ("s OPTIMUM FOUND",
"s UNSATISFIABLE" or "s UNKNOWN"). "s OPTIMUM FOUND" is printed only when the
solver has proved it; a timeout, an interrupt or an inconclusive solver answer
gives "s UNKNOWN".

.. code-block:: python

    >>> from brantle.formulas import WCNF
    >>> from brantle.applications.linear import LinearMaxSat
    >>> w = WCNF()
    >>> w.add_clause([-1, -2])
    >>> w.add_clauses([[1], [2]], 3)
    >>> msat = LinearMaxSat(w, verbose=False)
    >>> msat.solve(timeout=10)
    s OPTIMUM FOUND
    o 3
    3

The module also runs as a program on a WCNF file::

    python -m brantle.applications.linear instance.wcnf --timeout 60

A file it cannot read or solve (missing, a folder, a syntax error, weights
that are not integers) ends it with one "error: ..." line on standard error
and exit status 1; with ``BRANTLE_DEBUG=1`` the traceback is shown instead.
A Ctrl-C ends it at once with one line too: "error: Interrupted solver with
KeyboardInterrupt" (status 1) when it stopped a solver call, "error:
interrupted" (status 130) anywhere else; more Ctrl-Cs while it ends change
nothing.
"""

import math
import numbers
import os
import select
import signal
import threading
import time

from brantle.solvers.sat import Glucose41, Cadical  # noqa: F401  (both must be present)
from brantle.encoders.pb import IncrementalEncoder


def sink(*args, **kwargs):
    """Accepts any arguments and does nothing: the default model callback."""
    return None


def _integral_weight(weight, index):
    # The bound drops to cost - 1 after every model; with fractional weights
    # that step could cut off a better model and make the final claim of
    # optimality false, and the encoders count in integers anyway.
    if isinstance(weight, bool):
        pass
    elif isinstance(weight, int):
        return weight
    elif isinstance(weight, float) and weight.is_integer():
        return int(weight)
    raise ValueError("LinearMaxSat needs integer weights, found {0!r} on soft clause {1}"
                     .format(weight, index))


def _limited(seconds):
    """Whether a timeout value sets a limit (None and 0 do not)."""
    return seconds is not None and seconds != 0


class _Limits:
    """
    The time limits of one search: calls ``fire`` once, from a daemon thread
    of its own, when the earlier of the overall and the intermediate
    deadline has passed, and then ends.

    The thread sleeps in ``poll`` on a pipe.  Restarting the intermediate
    limit is a plain store of a later deadline, which the thread reads when
    it wakes; ending the watch is closing the pipe's write end
    (``stop_fd``), which wakes it at once.  Both are single steps that a
    KeyboardInterrupt cannot leave half done (one that lands inside a
    lock-guarded cancel, as of a ``threading.Timer``, can leave the lock
    taken and the thread waiting), and a daemon thread never keeps the
    process alive.
    """

    # The longest single sleep: poll takes its timeout as a C int of
    # milliseconds.
    _LONGEST_SLEEP = 86400.0

    def __init__(self, fire, timeout, intermediate_timeout):
        now = time.monotonic()
        self._fire = fire
        self._overall = now + timeout if _limited(timeout) else None
        self._step = intermediate_timeout if _limited(intermediate_timeout) else None
        self._intermediate = None if self._step is None else now + self._step
        self._wake, self.stop_fd = os.pipe()
        # The thread starts with SIGINT blocked, so that the process's SIGINT
        # always reaches the main thread, where the solver's guard or
        # Python's handler takes it, also while the interpreter shuts down.
        was_blocked = signal.SIGINT in signal.pthread_sigmask(signal.SIG_BLOCK, ())
        try:
            if not was_blocked:
                signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            threading.Thread(target=self._watch, name="LinearMaxSat limits", daemon=True).start()
        except BaseException:
            # The thread, if it did start, owns the read end and ends on
            # this close.
            os.close(self.stop_fd)
            raise
        finally:
            if not was_blocked:
                signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})

    def restart_intermediate(self):
        """Counts the intermediate limit anew from now."""
        if self._step is not None:
            self._intermediate = time.monotonic() + self._step

    def _watch(self):
        try:
            poller = select.poll()
            poller.register(self._wake, select.POLLIN)
            while True:
                deadline = min(d for d in (self._overall, self._intermediate) if d is not None)
                left = deadline - time.monotonic()
                if left <= 0:
                    self._fire()
                    return
                if poller.poll(math.ceil(min(left, self._LONGEST_SLEEP) * 1000)):
                    return
        finally:
            os.close(self._wake)


class LinearMaxSat:
    """
    MaxSAT solver by linear search from above on the cost.

    :param formula: the weighted formula. Its hard clauses are given to the
        solver by :meth:`solve` (they may instead already be in the solver,
        as when the file was loaded with the solver as receiver), and
        :meth:`solve` draws one new variable from it for every soft clause of
        more than one literal.
    :param solver: the incremental SAT solver to use, an object of a plug-in
        solver type; None creates a ``Cadical`` solver seeded with ``seed``.
        A solver given here is used as it is, not seeded; it may already
        hold clauses, over the formula's variables or others.
    :param opt_callback_func: called as ``opt_callback_func(cost, timestamp,
        start_time)`` for every model found (times in seconds as
        :func:`time.time` gives them); None means no callback.
    :param seed: the seed of the solver created when ``solver`` is None.
    :param not_decide_vars: variables (or literals; the sign is ignored) that
        the solver must not decide on.
    :param decide_card_vars: False makes the blocking variables and the
        variables of the cardinality encoding non-decision variables.
    :param verbose: True prints "c " comments and an "o " line for every
        model; False prints only the final "s " line and one "o " line with
        the final cost.

    :type formula: :class:`~brantle.formulas.WCNF`
    :type opt_callback_func: callable or None
    :type seed: int
    :type not_decide_vars: list(int)
    :type decide_card_vars: bool
    :type verbose: bool

    :raises ValueError: "LinearMaxSat needs integer weights, found ... on
        soft clause ..." for a weight that is not an integral number.

    An object runs one search: :meth:`solve` leaves its clauses and bounds in
    the solver for good, so it can be called only once.

    The search's own variables (the blocking variables of soft clauses of
    more than one literal and the variables of the cardinality encoding)
    are numbered above the largest variable of the formula, of the
    assumptions and of the solver, so that they never meet a variable of
    the caller's: :meth:`solve` first raises the formula's highest variable
    (``max_var``) to the largest of the assumptions and of the solver.

    Fields after :meth:`solve`: ``best_model_`` (the best model, cut to the
    formula's own variables), ``best_cost`` (its cost, ``inf`` when no model
    was found), ``block_vars`` (the blocking literal of each soft clause) and
    ``prev_model_`` (the best model before the last improvement).
    """

    def __init__(self, formula, solver=None, opt_callback_func=None, seed=1234,
                 not_decide_vars=[], decide_card_vars=True, verbose=True):
        self.formula = formula
        self.num_vars = formula.max_var()
        if solver is None:
            solver = Cadical()
            solver.set("seed", seed)
        self.solver = solver
        self.verbose = verbose
        self.weights = [weight for weight, _ in formula.soft_clauses]
        self._int_weights = [_integral_weight(weight, index)
                             for index, weight in enumerate(self.weights)]
        self.opt_callback_func = sink if opt_callback_func is None else opt_callback_func
        self.not_decide_vars = not_decide_vars
        self.decide_card_vars = decide_card_vars
        self.prev_model_ = []
        self._used = False

    def get_model(self):
        """
        The best model found, as a new list of literals over the formula's own
        variables; an empty list when no model was found.

        :raises AttributeError: before :meth:`solve` has been called.
        """
        return list(self.best_model_[:self.num_vars])

    def solve(self, assumptions=[], timeout=None, intermediate_timeout=None):
        """
        Searches for an optimal model.

        :param assumptions: literals assumed true in every solver call.
        :param timeout: overall limit in seconds, counted once the clauses are
            in the solver; None or 0 means no limit.
        :param intermediate_timeout: limit in seconds on the time from one
            solver answer to the next; None or 0 means no limit.
        :return: the cost of the best model found (proved optimal only when
            "s OPTIMUM FOUND" was printed), or None when no model was found.

        :raises RuntimeError: "LinearMaxSat.solve can be called only once; use
            a new LinearMaxSat and a new solver" on a second call.

        The limits are watched by a daemon thread that ends with the call;
        once the call has ended it never interrupts the solver.  Errors of
        the solver, the encoder or the callback pass through unchanged; a
        keyboard interrupt during a solver call raises the solver's
        ``TypeError`` and leaves the solver unusable.
        """
        # Counted before anything else, so that a call that failed half-way
        # also forbids another one on the same, partly filled, solver.
        if self._used:
            raise RuntimeError("LinearMaxSat.solve can be called only once; "
                               "use a new LinearMaxSat and a new solver")
        self._used = True

        formula = self.formula
        solver = self.solver
        num_vars = self.num_vars
        start_time = time.time()
        solver.add_clauses(formula.hard_clauses)

        # An assumption or a clause of the solver's over a variable that the
        # formula does not use is the caller's constraint, not one on the
        # search's encoding.  (A literal that is not an int is left for the
        # solver to refuse.)
        formula.set_minimum_vars(max([solver.max_var()] + [abs(lit) for lit in assumptions
                                                           if isinstance(lit, numbers.Integral)]))
        own_vars = formula.max_var() + 1
        self.block_vars = []
        for _, clause in formula.soft_clauses:
            if len(clause) == 1:
                self.block_vars.append(-clause[0])
            else:
                block = formula.new_var()
                solver.add_clause([block] + list(clause))
                self.block_vars.append(block)

        bound = sum(self._int_weights)
        incr_atmost_k = IncrementalEncoder(self.block_vars, bound=bound,
                                           weights=self._int_weights,
                                           max_var=formula.max_var())
        max_var, clauses = incr_atmost_k.get_init_clauses()
        solver.add_clauses(clauses)

        if not self.decide_card_vars:
            card_vars = list(range(own_vars, max_var + 1))
            for var in card_vars:
                solver.set_decision_var(abs(var), False)
            if self.verbose:
                print("c Not deciding over " + str(card_vars) + " vars (Num vars formula: "
                      + str(self.num_vars) + ")", flush=True)
        if self.verbose:
            print("c Not deciding over " + str(self.not_decide_vars) + " vars", flush=True)
        for var in self.not_decide_vars:
            solver.set_decision_var(abs(var), False)

        interrupted = False
        over = False

        def interrupt_solver():
            nonlocal interrupted
            # Once the search has ended the solver is the caller's again.
            # Nothing between the check and a plug-in's interrupt() (a C
            # call that keeps the interpreter lock) lets another thread run,
            # so the search cannot end in between.
            if over:
                return
            try:
                solver.interrupt()
            except TypeError:
                # A Ctrl-C gave the solver up during its call; its error is
                # on its way to the caller.
                pass
            interrupted = True

        limits = None
        cost = None
        try:
            if _limited(timeout) or _limited(intermediate_timeout):
                limits = _Limits(interrupt_solver, timeout, intermediate_timeout)

            self.best_model_ = []
            self.best_cost = float("inf")
            while True:
                # An interrupt that came between two solver calls ends the
                # search here: whether the solver itself still holds it for
                # the next call is up to the plug-in.
                if interrupted:
                    print("s UNKNOWN", flush=True)
                    break
                is_sat = solver.solve(assumptions)
                if limits is not None and not interrupted:
                    limits.restart_intermediate()
                if is_sat is not True:
                    # Only False is a proof; None (stopped, or only the
                    # decision variables assigned) proves nothing.
                    if is_sat is False and not interrupted and cost is not None:
                        print("s OPTIMUM FOUND", flush=True)
                    elif is_sat is False and not interrupted:
                        print("s UNSATISFIABLE", flush=True)
                    else:
                        print("s UNKNOWN", flush=True)
                    break

                # Only the formula's own variables count; the solver's model
                # also covers every blocking and encoding variable, so cut it
                # once and let the full list go at once.
                model = solver.model()[:num_vars]
                cost = formula.cost(model)
                if cost <= self.best_cost:
                    if self.verbose:
                        print("c Cost: " + str(cost) + "; Best Cost: " + str(self.best_cost),
                              flush=True)
                    self.prev_model_ = list(self.best_model_)
                    self.best_model_ = model
                    self.best_cost = cost
                if self.verbose:
                    print("o " + str(cost), flush=True)
                timestamp = time.time()
                self.opt_callback_func(cost, timestamp, start_time)
                if cost == 0:
                    print("s OPTIMUM FOUND")
                    break
                _, new_clauses = incr_atmost_k.extend(int(cost) - 1)
                solver.add_clauses(new_clauses)
        finally:
            # Also on an error or a KeyboardInterrupt, which may come at any
            # moment of this ending: the first statement makes a late wake of
            # the watch harmless, the single call after it ends the watch.
            over = True
            if limits is not None:
                os.close(limits.stop_fd)

        if not self.verbose:
            print("o " + str(cost), flush=True)
        return cost


def _main():
    # The run's values stay module-level names, as a script that runs this
    # module (runpy, an interactive session) finds them afterwards.
    global parser, args, solver, formula, msat
    import argparse

    from brantle.formulas.loaders import load_wcnf

    parser = argparse.ArgumentParser()
    parser.add_argument("formula", type=str, help="WCNF formula")
    parser.add_argument("--timeout", type=int, default=None,
                        help="Overall timeout (default: unlimited)")
    parser.add_argument("--intermediate_timeout", type=int, default=None,
                        help="Timeout between suboptimal solutions (default: unlimited)")
    parser.add_argument("--assumptions", type=int, nargs="*", default=None,
                        help="List of assumptions")
    args = parser.parse_args()

    # The hard clauses go straight into the solver; the formula keeps only
    # the soft clauses.
    solver = Cadical()
    formula = load_wcnf(args.formula, solver)
    msat = LinearMaxSat(formula, solver)
    msat.solve(assumptions=args.assumptions or [], timeout=args.timeout,
               intermediate_timeout=args.intermediate_timeout)
    print(msat.get_model())


if __name__ == "__main__":
    from brantle.internalutils.usererrors import report_user_stops

    # A file that cannot be read or solved is the user's error, and a Ctrl-C
    # the user's stop: either ends the run with one "error: ..." line
    # (BRANTLE_DEBUG=1 shows the traceback).
    report_user_stops(_main)
