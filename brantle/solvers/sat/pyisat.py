from pathlib import Path
from typing import Dict, List, Optional, Tuple, Type, Union

from brantle.formulas.cnf import CNF
from brantle.formulas.wcnf import WCNF


class PyiSAT:
    """
    PyiSAT is a standard interface to access incremental SAT solver oracles from Python.

    Not every solver implements every method of the interface. If a method is not implemented, it will
    throw a `NotImplementedError`.
    """

    def __init__(self, **config):
        """
        Creates a new SAT solver. Every keyword argument is configured on the
        solver as a parameter, as :py:meth:`set` does.

        :param config: parameter names and their values.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41(seed=1.0)
            >>> s.get("seed")
            1.0
        """

    def new_var(self) -> int:
        """
        Creates a new variable.

        :return: the DIMACS id of the new variable, which is
            :py:meth:`max_var` + 1.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.new_var()
            1
            >>> s.new_var()
            2
        """

    def add_clause(self, clause: List[int]):
        """
        Adds one clause to the solver.

        :param clause: list of non-zero DIMACS literals.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clause([1, 2, 3])
        """

    def load_cnf(self, path: Union[str, Path], return_complete: bool = False) -> CNF:
        """
        Loads the clauses of a DIMACS CNF file (plain, gzip or bzip2) directly
        into the solver.

        :param path: path of the file.
        :param return_complete: when True, the parsed formula is returned as
            well; by default its clauses are not kept.
        :return: the formula read from the file.
        """

    def load_wcnf(self, path: Union[str, Path], return_complete: bool = False) -> WCNF:
        """
        Loads the hard clauses of a DIMACS WCNF file (plain, gzip or bzip2)
        directly into the solver.

        Many weighted formulas hold very many hard clauses and few soft ones,
        so for speed only the soft clauses are returned by default.

        :param path: path of the file.
        :param return_complete: when True, the complete formula, hard clauses
            included, is returned.
        :return: the formula read from the file.
        """

    def add_clauses(self, clauses: List[List[int]]):
        """
        Adds a set of clauses to the solver.

        :param clauses: list of clauses, each a list of DIMACS literals.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
        """

    def max_var(self) -> int:
        """
        :return: the largest DIMACS variable id in the solver.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> s.max_var()
            3
        """

    def num_clauses(self) -> int:
        """
        :return: the number of clauses in the solver.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> s.num_clauses()
            4

        .. warning::
            The number need not equal the number of clauses added: depending
            on the solver, redundant clauses may be discarded and unit clauses
            may not be counted.
        """

    def set_conf_budget(self, budget: int):
        """
        Sets the largest number of conflicts allowed to
        :py:meth:`solve_limited` and :py:meth:`solve_hard_limited`.

        A :py:meth:`solve` call resets all budgets, and a budget of 0 or 1
        resets the budget. The budget stays in force between limited calls
        and is not reset by them, so a limit per call must be set again
        before each call.

        :param budget: number of conflicts.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.set_conf_budget(100)
        """

    def set_prop_budget(self, budget: int):
        """
        Sets the largest number of propagations allowed to
        :py:meth:`solve_limited` and :py:meth:`solve_hard_limited`.

        A :py:meth:`solve` call resets all budgets, and a budget of 0 or 1
        resets the budget. The budget stays in force between limited calls
        and is not reset by them, so a limit per call must be set again
        before each call.

        :param budget: number of propagations.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.set_prop_budget(5000)
        """

    def solve(self, assumptions: Optional[List[int]] = None) -> Optional[bool]:
        """
        Solves the formula under an optional list of assumptions (literals
        forced to be true).

        :param assumptions: list of literals.
        :return: True when every variable is assigned without contradiction,
            False when the formula is proven unsatisfiable, None when every
            decision variable is assigned without contradiction.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> s.solve([-1])
            True
            >>> s.solve([1, 3])
            False
            >>> s.add_clause([4, 5])
            >>> s.set_decision_var(4, False)
            >>> s.set_decision_var(5, False)
            >>> s.solve()
            None
            >>> s.model()
            [-1, 2, -3]
        """

    def solve_limited(self, assumptions: Optional[List[int]] = None) -> Optional[bool]:
        """
        Like :py:meth:`solve`, but stops once the budget set with
        :py:meth:`set_conf_budget` or :py:meth:`set_prop_budget` is exhausted,
        at the beginning of the next restart, and then returns None. Without
        a budget it is the same as :py:meth:`solve`.

        :param assumptions: list of literals.
        :return: True, False or None.
        """

    def solve_hard_limited(self, assumptions: Optional[List[int]] = None) -> Optional[bool]:
        """
        Like :py:meth:`solve`, but stops as soon as the budget set with
        :py:meth:`set_conf_budget` or :py:meth:`set_prop_budget` is exhausted,
        and then returns None. Without a budget it is the same as
        :py:meth:`solve`.

        :param assumptions: list of literals.
        :return: True, False or None.
        """

    def propagate(self, assumptions: Optional[List[int]] = None,
                  remove_assumptions: bool = True) -> Tuple[bool, List[int]]:
        """
        Runs unit propagation under an optional list of assumptions.

        :param assumptions: list of literals.
        :param remove_assumptions: when True, the assumptions are left out of
            the returned literals.
        :return: True and the assigned literals when no contradiction is
            found, False and an empty list otherwise.
        """

    def model(self) -> List[int]:
        """
        :return: a model of the decision variables that satisfies the formula,
            after a satisfiable answer.

        .. code-block:: python

            >>> s.model()
            [-1, 2, -3]
        """

    def is_full_model(self) -> bool:
        """
        :return: True when the model assigns every variable, else False.
        """

    def core(self) -> List[int]:
        """
        :return: after an unsatisfiable answer under assumptions, a subset of
            the assumptions that is itself unsatisfiable with the formula.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> s.solve([1, 2, 3])
            False
            >>> s.core()
            [2, 1]
        """

    def get_polarity(self, variable: int) -> bool:
        """
        The value the solver prefers for a variable when it decides it. Phase
        saving may change it, and the initial preference depends on the
        solver.

        :param variable: the variable id.
        :return: the preferred value.

        .. code-block:: python

            >>> s.get_polarity(1)
            False
        """

    def set_polarity(self, variable: int, polarity: bool):
        """
        Makes the solver use the given value when it decides the variable.

        :param variable: the variable id.
        :param polarity: the value to use.
        """

    def unset_polarity(self, variable: int):
        """
        Cancels what :py:meth:`set_polarity` set for the variable.

        :param variable: the variable id.
        """

    def value(self, variable: int) -> Optional[bool]:
        """
        :param variable: the variable id.
        :return: the value assigned to the variable, None when unassigned.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> s.value(1)
            None
            >>> s.solve([-1, -3])
            True
            >>> s.value(1), s.value(2), s.value(3)
            (False, True, False)
        """

    def interrupt(self):
        """
        Interrupts the search. The interruption takes effect at the beginning
        of the next restart.
        """

    def clear_interrupt(self):
        """
        Clears an interruption, which must be cleared before solving again.
        Not every solver requires it.
        """

    def num_conflicts(self) -> int:
        """
        :return: the number of conflicts met during solving.
        """

    def set_decision_var(self, variable: int, dec: bool = False):
        """
        Makes a variable a decision variable or not. In a new solver every
        variable is a decision variable.

        :param variable: the variable id.
        :param dec: True for a decision variable, False for a variable the
            solver never decides.
        """

    def trace_proof(self, file_path: str):
        """
        Writes the proof of the search into a file. Must be called before any
        solving call; afterwards it raises an exception.

        :param file_path: path of the proof file.

        .. warning::
            The solvers' own interfaces differ, so this may not suit every
            solver.
        """

    def learnt_clauses(self) -> List[List[int]]:
        """
        :return: the learnt clauses. Only clauses of more than one literal
            are guaranteed to be included.
        """

    def set_static_heuristic(self, heuristic: List[int]):
        """
        Sets a static heuristic: a list of literals, each giving a variable
        and the value to decide it with. Once all its variables are decided
        the solver goes on as usual. While it is active its values take
        precedence over those of :py:meth:`set_polarity`.

        :param heuristic: list of literals.
        """

    def enable_static_heuristic(self, enable: bool = True):
        """
        Switches the static heuristic of :py:meth:`set_static_heuristic` on
        or off.

        :param enable: True to switch it on, False to switch it off.
        """

    def set_incremental(self):
        """
        Switches on the incremental mode of solvers of the Glucose family,
        which changes their LBD heuristic for incremental solving, as
        described in: Audemard, Lagniez, Simon, "Improving Glucose for
        Incremental SAT Solving with Assumptions: Application to MUS
        Extraction", SAT 2013.
        """

    def clone(self) -> "PyiSAT":
        """
        :return: a copy of the solver with the same internal state.
        """

    def get_trail(self, level: int) -> List[int]:
        """
        :param level: a decision level.
        :return: the literals of the solver's trail at that decision level.
        """

    def unsat_state(self) -> bool:
        """
        :return: True when the solver is in an unsat state, that is, its
            current formula is unsatisfiable.
        """

    @staticmethod
    def get_config() -> Dict[str, Dict]:
        """
        :return: the configuration dictionary: under "params", every
            configurable parameter with its type ("integer", "real", "bool"
            or "categorical"), its domain and its default.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> params = Glucose41.get_config()["params"]
            >>> params["gc-frac"]
            {'type': 'real', 'domain': [0.001, 3.4e+38], 'default': 0.2}
            >>> params["rinc"]
            {'type': 'integer', 'domain': [2, 2147483647], 'default': 2}
            >>> params["rnd-init"]
            {'type': 'bool', 'domain': [True, False], 'default': False}
        """

    def set(self, key: str, value: Type[Union[int, float, bool, str]]):
        """
        Sets the value of a solver parameter.

        :param key: the parameter's name.
        :param value: an int, float, bool or str.
        :raises KeyError: when the solver has no such parameter.

        .. code-block:: python

            >>> from brantle.solvers.sat import Glucose41
            >>> s = Glucose41()
            >>> s.set("seed", 1.0)
        """

    def get(self, key: str) -> Union[int, float, bool, str]:
        """
        :param key: the parameter's name.
        :return: the value of the parameter.
        :raises KeyError: when the solver has no such parameter.

        .. code-block:: python

            >>> s.set("seed", 1.0)
            >>> s.get("seed")
            1.0
        """
