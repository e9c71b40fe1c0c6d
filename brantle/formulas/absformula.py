"""
Shared ground of the formula types.

This module holds the variable pool :class:`VarManager`, the error class
:class:`CNFException`, the line writer :class:`NewLineStreamer` and the
abstract base :class:`AbsFormula` from which :class:`CNF`, :class:`WCNF` and
:class:`QCNF` derive.

A literal is a non-zero integer: the id of a variable (counted from 1), negated
when the literal is negative. Clauses are lists of literals. Modelling atoms
(``Bool``) and their negations (``Not``) are turned into literals by the pool,
which keeps the names of the atoms so that models can be decoded back.

The modelling layer is imported only when a pool operation needs it, so
loading this module never loads it.
"""

import abc
import io
import random
import re
import sys
from copy import deepcopy

# Bound once: the writers' default stream stays where standard output was when
# the formulas were loaded, even if a caller swaps sys.stdout later.
_STDOUT = sys.stdout


class VarManager:
    """
    Pool of DIMACS variables.

    Ids are handed out counting up from 1. Atoms of the modelling layer that
    are registered with :meth:`add_var` (directly or through :meth:`get_lit`)
    are remembered by name, so models can be turned back into atoms with
    :meth:`decode_dimacs`. Several formulas may share one pool; their
    variables then never collide.

    :ivar _max_var: highest variable id in use (0 for a new pool).
    :ivar mapping: name of an atom -> the id it received last.
    :ivar inverse_mapping: id -> name of the atom that received it.

    .. code-block:: python

        >>> from brantle.formulas import VarManager
        >>> pool = VarManager()
        >>> pool.new_var(), pool.new_var()
        (1, 2)
        >>> pool.max_var()
        2
    """

    def __init__(self):
        self._max_var = 0
        self.mapping = {}
        self.inverse_mapping = {}

    def new_var(self):
        """
        Draw a fresh, unnamed variable id.

        :return: the new id (the new highest id of the pool).
        """
        self._max_var += 1
        return self._max_var

    def extend_vars(self, how_many):
        """
        Reserve ``how_many`` unnamed variable ids after the current highest.

        :param how_many: number of ids to add (0 adds nothing).
        :raises ValueError: if ``how_many`` is negative.
        """
        if how_many < 0:
            raise ValueError("Cannot extend a negative quantity")
        self._max_var += how_many

    def set_minimum_vars(self, minimum):
        """
        Make sure the highest id is at least ``minimum``.

        Ids between the old highest id and ``minimum`` carry no name.
        """
        if minimum > self._max_var:
            self._max_var = minimum

    def max_var(self):
        """
        :return: the highest variable id in use.
        """
        return self._max_var

    def add_var(self, lit):
        """
        Register an atom under a fresh id.

        The id is always new, even if an atom of the same name was registered
        before: the name then decodes from both ids, and :meth:`get_lit`
        answers the newer one.

        :param lit: a modelling atom (an expression with a ``name``).
        :return: the new id.
        :raises TypeError: if ``lit`` is not a modelling expression.
        """
        from brantle.modelling.modelling import Expression

        if not isinstance(lit, Expression):
            raise TypeError("Argument lit should be an Expression")
        name = lit.name
        var = self.new_var()
        self.mapping[name] = var
        self.inverse_mapping[var] = name
        return var

    def get_lit(self, lit, insert=True):
        """
        DIMACS literal of an integer, an atom or a negation of either.

        Integers come back as plain ints. An atom is looked up by name; an
        unknown atom is registered when ``insert`` is true. Every ``Not``
        around a literal flips its sign.

        :param lit: an ``int``, a ``Bool`` or a ``Not`` over such.
        :param insert: register unknown atoms (default True).
        :return: the signed variable id.
        :raises KeyError: for an unknown atom when ``insert`` is false.
        :raises ValueError: for any other kind of value.

        .. code-block:: python

            >>> from brantle.modelling import Bool, Not
            >>> pool = VarManager()
            >>> pool.get_lit(Bool('x')), pool.get_lit(Not(Bool('x'))), pool.get_lit(-7)
            (1, -1, -7)
        """
        from brantle.modelling.modelling import Bool, Not

        if isinstance(lit, int):
            # A bool or an IntEnum would be stored and written as "True" or
            # "Color.RED", which no DIMACS reader loads.
            return lit if type(lit) is int else int(lit)
        if isinstance(lit, Bool):
            var = self.mapping.get(lit.name)
            if var is not None:
                return var
            if insert:
                return self.add_var(lit)
            raise KeyError("Literal " + str(lit) + " not found")
        if isinstance(lit, Not):
            return -self.get_lit(lit.operand, insert)
        raise ValueError("Unexpected literal " + str(lit))

    def decode_dimacs(self, model):
        """
        Turn integer literals back into named atoms.

        Literals of variables that no atom was registered for are left out.

        :param model: an iterable of integer literals.
        :return: a list of new ``Bool`` atoms, negative literals wrapped in ``Not``.
        """
        from brantle.modelling import Bool, Not

        decoded = []
        for lit in model:
            name = self.inverse_mapping.get(abs(lit))
            if name is None:
                continue
            atom = Bool(name)
            decoded.append(Not(atom) if lit < 0 else atom)
        return decoded

    def copy(self):
        """
        :return: an independent pool with the same highest id and names.
        """
        pool = VarManager()
        pool._max_var = self._max_var
        pool.mapping = self.mapping.copy()
        pool.inverse_mapping = self.inverse_mapping.copy()
        return pool


class CNFException(Exception):
    """Invalid CNF operation."""


class NewLineStreamer:
    """
    Writes lines to a text stream, separated by single line breaks, with no
    line break after the last one.
    """

    def __init__(self, stream):
        self.stream = stream
        self.printed_before = False

    def print(self, *args):
        """Write one line made of ``args`` separated by single spaces."""
        if self.printed_before:
            print("", file=self.stream)
        print(*args, end="", file=self.stream)
        self.printed_before = True


# Every line end that a reader with universal newlines honours.  A carriage
# return that ends the entry stays: the writer's own line feed after it makes
# one "\r\n" line end, and the comment a CRLF file gave reads back as it was.
_COMMENT_LINE_END = re.compile(r"\r\n|\r(?!\Z)|\n")


def _print_comments(printer, header):
    # A comment that spans several lines gets "c " on each of them, otherwise
    # its later lines would be read back as clauses or a problem line.
    for entry in header:
        for line in _COMMENT_LINE_END.split(str(entry)):
            printer.print("c", line)


class AbsFormula(abc.ABC):
    """
    Abstract base of the formula types.

    A formula holds a variable pool (``var_manager``) and a list of comment
    lines (``_header``), which the DIMACS writers put first. The pool
    operations are offered under the formula's own name.

    :param var_manager: the pool to use; by default a new one. A given pool
        is shared, not copied.
    """

    def __init__(self, var_manager=None):
        if var_manager is None:
            var_manager = VarManager()
        self.var_manager = var_manager
        self._header = []

    # -- pool ---------------------------------------------------------------

    def new_var(self):
        """
        :return: a fresh variable id of the formula's pool.
        """
        return self.var_manager.new_var()

    def max_var(self):
        """
        :return: the highest variable id of the formula's pool.
        """
        return self.var_manager.max_var()

    def extend_vars(self, how_many):
        """
        Reserve ``how_many`` further variable ids.

        :raises ValueError: if ``how_many`` is negative.
        """
        self.var_manager.extend_vars(how_many)

    def set_minimum_vars(self, minimum):
        """Make sure the highest variable id is at least ``minimum``."""
        self.var_manager.set_minimum_vars(minimum)

    def decode_dimacs(self, model):
        """
        Turn a model of integer literals into the named atoms it assigns.

        :param model: iterable of integer literals.
        :return: list of atoms and negated atoms.
        """
        return self.var_manager.decode_dimacs(model)

    # -- comments -------------------------------------------------------------

    def header(self):
        """
        :return: a copy of the formula's comment lines.
        """
        return deepcopy(self._header)

    def add_comment(self, comment):
        """
        Append one comment, or a list of comments, to the header.

        :param comment: a string, or a non-empty list of strings.
        :raises CNFException: for anything else; nothing is appended then.

        .. code-block:: python

            >>> cnf = CNF()
            >>> cnf.add_comment('generated')
            >>> cnf.add_comment(['seed 3', 'n 10'])
            >>> cnf.header()
            ['generated', 'seed 3', 'n 10']
        """
        if isinstance(comment, str):
            self._header.append(comment)
        elif isinstance(comment, list) and comment:
            if not all(isinstance(entry, str) for entry in comment):
                raise CNFException("All comments must be of type string.")
            self._header.extend(comment)
        else:
            raise CNFException(
                "String of list of strings is expected. "
                "No method to add '{}' comment of type {}.".format(comment, type(comment))
            )

    # -- clauses --------------------------------------------------------------

    def to_dimacs(self, clause):
        """
        Turn a clause of integers and modelling literals into integers.

        Atoms that the pool does not know yet are registered.

        :param clause: a non-empty sequence of literals.
        :return: a new list of integer literals.
        :raises CNFException: for an empty clause.
        :raises ValueError: for a value that is not a literal.
        """
        return self._get_lit_clause(clause)

    def _get_lit_clause(self, clause):
        if not clause:
            raise CNFException("Clause without literals.")
        return [self.var_manager.get_lit(lit) for lit in clause]

    def _extend_vars_literals(self, clause):
        # Raises the pool to cover the clause; literals before a 0 keep their effect.
        if not clause:
            raise CNFException("Clause without literals.")
        for lit in clause:
            var = abs(lit)
            if var == 0:
                raise CNFException("Clause cannot contain variable 0.")
            self.set_minimum_vars(var)

    def _check_literals(self, clause):
        """
        Check one clause against the pool without changing anything.

        :raises CNFException: for an empty clause, a variable 0 or a variable
            above the pool's highest id (the first faulty literal decides).
        """
        if not clause:
            raise CNFException("Clause without literals.")
        for lit in clause:
            var = abs(lit)
            if var == 0:
                raise CNFException("Clause cannot contain variable 0.")
            if self.var_manager.max_var() < var:
                raise CNFException(
                    "Clause contains variable {}, not defined by new_var()".format(var)
                )

    def _check_clauses(self, clauses):
        """
        Check a non-empty list of clauses with :meth:`_check_literals`.

        :raises CNFException: for an empty list or the first faulty clause.
        """
        if not clauses:
            raise CNFException("Clauses must be a list of clauses.")
        for clause in clauses:
            self._check_literals(clause)

    # -- evaluation -----------------------------------------------------------

    @staticmethod
    def _verify_clause(clause, model):
        """
        Value of a clause under a partial assignment.

        :param clause: iterable of literals.
        :param model: container of the literals assigned true.
        :return: True if a literal is true, None if none is true but one is
            unassigned, False otherwise (also for an empty clause).
        """
        value = False
        for lit in clause:
            if lit in model:
                return True
            if -lit not in model:
                value = None
        return value

    @staticmethod
    def _verify(clauses, model):
        """
        Value of a list of clauses under a partial assignment.

        :param clauses: iterable of clauses.
        :param model: iterable of the literals assigned true.
        :return: False if some clause is false, else None if some clause is
            undefined, else True (also for no clauses).
        """
        assigned = set(model)
        undefined = False
        for clause in clauses:
            value = AbsFormula._verify_clause(clause, assigned)
            if value is False:
                return False
            if value is None:
                undefined = True
        return None if undefined else True

    # -- shuffling ------------------------------------------------------------

    def _gen_rnd(self, seed):
        # Without a seed the process-wide generator is used (and advanced);
        # with one, a private generator leaves it alone. 0 is a seed too.
        if seed is None:
            return random
        return random.Random(seed)

    def _gen_shuffle_vars(self, mapping_list, polarity, rnd):
        # The draw order (one shuffle, then one choice per variable) is part of
        # the reproducibility promise for a seed: do not reorder it.
        n = self.max_var()
        if (isinstance(mapping_list, (list, tuple)) and len(mapping_list) != n) or (
            isinstance(polarity, (list, tuple)) and len(polarity) != n
        ):
            raise ValueError(
                "Expected list mapping variables and polarities to have length {}".format(n)
            )

        if isinstance(mapping_list, (list, tuple)):
            for var in mapping_list:
                if var < 1:
                    raise ValueError(
                        "Expected polarities to be described by the polarity parameter.\n"
                        "Variables in the vars list should all be positive"
                    )
            seen = set()
            for var in mapping_list:
                if var > n or var in seen:
                    raise ValueError("Expected vars to be a permutation of 1 to " + str(n))
                seen.add(var)
            mapping = mapping_list if isinstance(mapping_list, list) else list(mapping_list)
        else:
            mapping = list(range(1, self.var_manager.max_var() + 1))
            rnd.shuffle(mapping)

        if not polarity:
            pass
        elif polarity is True:
            for i in range(n):
                mapping[i] *= rnd.choice([-1, 1])
        else:
            for i in range(n):
                sign = polarity[i]
                if sign != -1 and sign != 1:
                    raise ValueError("Expected polarities to be -1 or 1, found " + str(sign))
                mapping[i] *= sign
        return mapping

    def _shuffle_vars(self, clause, shuffle, literals, rnd):
        for j, lit in enumerate(clause):
            var = abs(lit)
            if var == 0:
                # Index -1 would silently read the last variable's new name.
                raise IndexError("list index out of range")
            new_lit = shuffle[var - 1]
            clause[j] = -new_lit if lit < 0 else new_lit
        if literals:
            rnd.shuffle(clause)

    def _shuffle_clauses(self, clauses, mapping_list, rnd):
        if isinstance(mapping_list, (list, tuple)):
            size = len(clauses)
            if len(mapping_list) != size:
                raise ValueError("Expected list mapping clauses to index of size {}".format(size))
            result = [None] * size
            used = set()
            for to, frm in enumerate(mapping_list):
                # A repeated index would drop a clause and duplicate another.
                if frm >= size or frm < 0 or frm in used:
                    raise ValueError("Unexpected shuffle index clause: " + str(frm))
                used.add(frm)
                result[to] = clauses[frm]
            return result
        rnd.shuffle(clauses)
        return clauses

    # -- writing --------------------------------------------------------------

    @abc.abstractmethod
    def _write_dimacs(self, stream=_STDOUT):
        """Write the formula's DIMACS text to ``stream``, without a final line break."""

    def write_dimacs(self, stream=_STDOUT, *args, **kwargs):
        """
        Write the formula in DIMACS format.

        :param stream: writable text stream (default: standard output).
        :param kwargs: options of the formula type's writer.

        The text ends with exactly one line break.
        """
        self._write_dimacs(*args, stream=stream, **kwargs)
        print("", file=stream)

    def write_dimacs_file(self, file_path, *args, **kwargs):
        """
        Write the formula in DIMACS format to a file, replacing its contents.

        :param file_path: path of the file.
        :param kwargs: options of the formula type's writer.
        """
        with open(file_path, "w+") as stream:
            self.write_dimacs(stream, *args, **kwargs)

    def __str__(self):
        buffer = io.StringIO()
        self._write_dimacs(stream=buffer)
        text = buffer.getvalue()
        buffer.close()
        return text

    def __repr__(self):
        return str(self)
