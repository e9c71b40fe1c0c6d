"""
Filters that pick typed values out of the lines a solver or a job prints.

A filter (a *tag*) looks at one line at a time and answers with the value it
finds there, or None. :class:`StandardTag` is a regular expression whose first
group is the value; :class:`ModelTag` gathers the literals of competition-style
``v`` lines into a model. :class:`ParsingInfo` holds named tags and is what the
log parser (:func:`brantle.internalutils.general_parser`) applies to a file.

.. code-block:: python

    >>> from brantle.running import ParsingInfo
    >>> info = ParsingInfo.from_template("maxsat", "standard")
    >>> info.tags["cost"].match("o 13")
    13
    >>> info.add_filter("conflicts", r"^c conflicts\\s*:\\s*(\\d+)", cast_to=int)
"""

import re
from abc import ABC, abstractmethod
from typing import Optional, Type, Union


class CastingTag:
    """
    The conversion applied to the text captured by a :class:`StandardTag`.

    :param type_: ``int``, ``float``, ``str``, or None to keep the text as it
        is.
    :raises TypeError: for any other value (``bool`` included).
    """

    _ALLOWED = (int, float, str, None)

    def __init__(self, type_):
        if type_ not in CastingTag._ALLOWED:
            raise TypeError("unexpected type {}".format(type_))
        self.type = type_

    def serialize(self):
        """The conversion's name: ``"int"``, ``"float"``, ``"str"`` or None."""
        if self.type == int:
            return "int"
        if self.type == float:
            return "float"
        if self.type == str:
            return "str"
        return None

    def numpy_type(self):
        """The numpy data type of a column holding the converted values."""
        # numpy loads at first use: every job imports this module, and only
        # the table building needs column types.
        import numpy as np

        if self.type == int:
            return np.dtype("int64")
        if self.type == float:
            return np.dtype("float64")
        return np.dtype("O")

    def cast(self, e):
        """Convert ``e``; conversion errors reach the caller unchanged."""
        if self.type is None:
            return e
        return self.type(e)

    @staticmethod
    def deserialize(type):
        """
        Rebuild a conversion from its name; an unknown name (None included)
        gives no conversion.
        """
        if type == "int":
            return CastingTag(int)
        if type == "float":
            return CastingTag(float)
        if type == "str":
            return CastingTag(str)
        return CastingTag(None)


class Tag(ABC):
    """
    Base of every filter. A filter answers :meth:`match` with the value it
    finds on a line, or None when the line holds nothing for it; it therefore
    cannot record the value None.
    """

    @abstractmethod
    def serialize(self):
        """The filter as a plain dictionary."""

    @abstractmethod
    def match(self, line):
        """The value found on ``line``, or None."""

    def numpy_type(self):
        """The numpy data type of a column holding this filter's values."""
        import numpy as np

        return np.dtype("O")

    # A filter matches through match; the built-in kinds tell the log parser
    # here how to do their matching without a call per line.
    def _inline_match(self):
        return None

    def _value_prefix(self):
        return None

    @staticmethod
    def deserialize(d):
        """
        Rebuild a filter of the kind recorded in ``d``.

        :raises ValueError: for an unknown kind marker.
        :raises KeyError: when a setting is missing.
        """
        marker = d.get("_special_tag_imp")
        if marker == "model_tag":
            return ModelTag.deserialize(d)
        if marker is not None:
            raise ValueError("Unexpected tag {}".format(marker))
        return StandardTag.deserialize(d)


class StandardTag(Tag):
    """
    A filter given by a regular expression. The expression is searched
    anywhere in the line (anchor it with ``^`` to match line starts only);
    the text of its first group, converted by ``type``, is the value.

    :param expression: the regular expression; it needs at least one
        capturing group.
    :param timestamp: which time of the matching line to record: True (both),
        False (none), ``"cpu"`` or ``"wall"``.
    :param save_history: keep every value found instead of only the last.
    :param type: ``int``, ``float``, ``str`` or None (keep the text).
    :raises ValueError: for an expression that does not compile or has no
        group, or a bad ``timestamp``.
    :raises TypeError: for another conversion.
    """

    _TIMESTAMPS = (True, False, "cpu", "wall")

    def __init__(self, expression, timestamp, save_history, type):
        self._expression = expression
        try:
            self._compiled = re.compile(expression)
        except Exception:
            # Raised while handling the compile error, so it stays attached.
            raise ValueError("Invalid regex")
        if self._compiled.groups < 1:
            raise ValueError("Regex must have at least one group")
        self._type = CastingTag(type)
        if timestamp not in StandardTag._TIMESTAMPS:
            raise ValueError(
                "Unexpected timestamp {}, expected True, False, 'cpu' or 'wall'".format(timestamp)
            )
        self.timestamp = timestamp
        self.save_history = save_history

    def match(self, line):
        """
        The converted first group of the expression's first match in
        ``line``, or None when it does not match (or, without a conversion,
        when the group took no part in the match).
        """
        found = self._compiled.search(line)
        if found is None:
            return None
        return self._type.cast(found.group(1))

    def numpy_type(self):
        return self._type.numpy_type()

    def _inline_match(self):
        """
        What :meth:`match` does, for a caller that tries this tag on a great
        many lines and would rather not pay a call per line: the compiled
        expression's ``search`` and the conversion type (None for none).
        None when this tag matches in some other way (a subclass, or a
        replaced :meth:`match` or conversion).
        """
        conversion = self._type
        if (
            type(self).match is not _PLAIN_STANDARD_MATCH
            or "match" in self.__dict__
            or type(conversion) is not CastingTag
            or CastingTag.cast is not _PLAIN_CAST
            or "cast" in conversion.__dict__
        ):
            return None
        return self._compiled.search, conversion.type

    def serialize(self):
        return {
            "expression": self._expression,
            "timestamp": self.timestamp,
            "save_history": self.save_history,
            "casting_tag": self._type.serialize(),
        }

    @staticmethod
    def deserialize(d):
        tag = StandardTag(d["expression"], d["timestamp"], d["save_history"], type=None)
        tag._type = CastingTag.deserialize(d["casting_tag"])
        return tag


class ModelTag(Tag):
    """
    A filter that reads a model from the value lines (``v ...``) of a
    solver's output.

    The value is a list of DIMACS literals. In the ``"standard"`` format a
    model is signed literals ended by 0 and may span several lines: every
    value line returns the same, growing list, complete once the line holding
    the 0 is read. In the ``"binary"`` format a line is a run of ``1`` and
    ``0`` characters, one per variable from 1 on. ``"auto"`` picks the format
    line by line.

    The tag keeps an open standard model between calls, so one tag reads one
    stream of lines at a time.

    :param model_format: ``"standard"``, ``"binary"`` or ``"auto"``.
    :param timestamp: time-stamp setting, as for :class:`StandardTag`.
    :param save_history: keep every value found instead of only the last.
    :raises ValueError: for another model format.
    """

    _FORMATS = ("standard", "binary", "auto")

    def __init__(self, model_format, timestamp, save_history):
        if model_format not in ModelTag._FORMATS:
            raise ValueError("Unexpected model_format {}".format(model_format))
        self.timestamp = timestamp
        self.save_history = save_history
        self.model_format = model_format
        self.model_carry = None

    def _value_prefix(self):
        """
        The text that every line this tag answers begins with (``"v "``),
        so that a caller trying it on a great many lines may pass the others
        by; None when :meth:`match` has been replaced.
        """
        if type(self).match is not _PLAIN_MODEL_MATCH or "match" in self.__dict__:
            return None
        return "v "

    def _line_format(self, text):
        if self.model_format != "auto":
            return self.model_format
        # An empty text holds no literal in either format; reading it as
        # binary appends nothing and leaves an open model open.
        if text == "":
            return "binary"
        # Once a standard model is open, its following lines belong to it.
        if self.model_carry is not None:
            return "standard"
        # A lone "0" is the closing zero of a standard model, never a
        # one-variable binary model saying the variable is false.
        if text == "0" or text.strip("01") != "":
            return "standard"
        return "binary"

    def match(self, line):
        """
        The model read so far, or None when ``line`` is not a value line.

        :raises ValueError: for a standard-format field that is not an
            integer (two adjacent blanks give an empty field).
        """
        if not line.startswith("v "):
            return None
        text = line[2:].strip()
        model = self.model_carry if self.model_carry is not None else []
        line_format = self.model_format
        if line_format == "auto":
            line_format = self._line_format(text)
        carry = line_format == "standard"
        if line_format == "standard":
            fields = text.split(" ")
            try:
                # The whole line at once: this runs for every value line of
                # every log, and the literals of one line are many.
                literals = list(map(int, fields))
            except ValueError:
                literals = None
            if literals is None:
                # A field that is no integer: read up to it one by one, so
                # that a 0 before it ends the model and the literals before
                # it count.
                for field in fields:
                    literal = int(field)
                    if literal == 0:
                        self.model_carry = None
                        carry = False
                        break
                    model.append(literal)
            elif 0 in literals:
                del literals[literals.index(0):]
                model.extend(literals)
                self.model_carry = None
                carry = False
            else:
                model.extend(literals)
        else:
            for position, char in enumerate(text, start=1):
                if char == "1":
                    model.append(position)
                elif char == "0":
                    model.append(-position)
                else:
                    break
        if carry:
            self.model_carry = model
        return model

    def serialize(self):
        return {
            "_special_tag_imp": "model_tag",
            "model_format": self.model_format,
            "timestamp": self.timestamp,
            "save_history": self.save_history,
        }

    @staticmethod
    def deserialize(d):
        return ModelTag(d["model_format"], d["timestamp"], d["save_history"])


# The methods as defined here: the inline forms above stand for these, and
# for nothing that replaces them later.
_PLAIN_STANDARD_MATCH = StandardTag.match
_PLAIN_MODEL_MATCH = ModelTag.match
_PLAIN_CAST = CastingTag.cast


class ParsingInfo:
    """Creates a blank Parsing Info with no parsing tags."""

    _FROM_TEMPLATE_OUTPUT_FORMATS = (None, "sat", "maxsat")
    _FROM_TEMPLATE_MODEL_FORMATS = (None, "standard", "binary", "auto")

    def __init__(self):
        self.tags = {}

    @staticmethod
    def from_template(output_format: str = None, model_format: str = None) -> "ParsingInfo":
        """
        The standard filters for the output of SAT and MaxSAT solvers, all
        time-stamped and without history.

        :param output_format: None, ``"sat"`` (the status word of the ``s``
            line, filter ``"sat"``) or ``"maxsat"`` (also the cost of the
            ``o`` lines as int, filter ``"cost"``).
        :param model_format: None, ``"standard"``, ``"binary"`` or
            ``"auto"``: the format of the ``v`` lines (filter ``"model"``);
            None adds no model filter.
        :raises ValueError: for an unknown format.
        """
        if output_format not in ParsingInfo._FROM_TEMPLATE_OUTPUT_FORMATS:
            raise ValueError("Unknown output_format {}".format(output_format))
        if model_format not in ParsingInfo._FROM_TEMPLATE_MODEL_FORMATS:
            raise ValueError("Unknown model_format {}".format(model_format))
        info = ParsingInfo()
        if output_format is not None:
            info.add_filter("sat", r"^s\s+([A-Za-z]+)", True, False)
        if output_format == "maxsat":
            info.add_filter("cost", r"^o\s+(\d+)", True, False, cast_to=int)
        if model_format is not None:
            info._add_filter_obj("model", ModelTag(model_format, True, False))
        return info

    def _add_filter_obj(self, name, tag):
        self.tags[name] = tag

    def add_filter(
        self,
        name: str,
        expression: str,
        timestamp: bool = False,
        save_history: bool = False,
        cast_to: Optional[Type[Union[int, float]]] = None,
    ):
        """
        Add (or replace) the filter ``name``: a :class:`StandardTag` on
        ``expression``.

        :param timestamp: True, False, ``"cpu"`` or ``"wall"``.
        :param save_history: keep every value instead of the last.
        :param cast_to: ``int``, ``float``, ``str`` or None (keep the text).
        :raises ValueError, TypeError: for bad settings; the set is then
            unchanged.
        """
        tag = StandardTag(expression, timestamp, save_history, type=cast_to)
        self._add_filter_obj(name, tag)

    def serialize(self):
        """The filters as a plain dictionary from name to serialised tag."""
        return {name: tag.serialize() for name, tag in self.tags.items()}

    @staticmethod
    def deserialize(d):
        """Rebuild a set from :meth:`serialize`'s form."""
        info = ParsingInfo()
        for name, tag in d.items():
            info.tags[name] = Tag.deserialize(tag)
        return info

    def copy(self):
        """An independent copy; its model filters start with no open model."""
        return ParsingInfo.deserialize(self.serialize())

    def merge_with(self, other):
        """
        A new set holding copies of this set's filters followed by the
        filters of ``other``; on a name clash ``other``'s filter wins and
        keeps this set's position. ``other``'s tags are shared, not copied.
        """
        base = self.copy()
        for name, tag in other.tags.items():
            base.tags[name] = tag
        return base
