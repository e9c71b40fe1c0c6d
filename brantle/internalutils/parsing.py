"""
The log parser: applies a :class:`brantle.running.ParsingInfo` line by line
to a solver's output or a job output log and collects what its filters find.

.. code-block:: python

    >>> from brantle.running import ParsingInfo
    >>> from brantle.internalutils import general_parser
    >>> parsed = general_parser("job.log", ParsingInfo.from_template("sat", "auto"),
    ...                         timestamp="brantle", timestamp_types=["wall"])
    >>> parsed["sat"], parsed["wall_time_sat"]
    ('SATISFIABLE', 1.5)

For a filter without history the result holds the value of the last line it
matched, and, for a time-stamped filter, the times of that line under the
keys ``"cpu_time_" + name`` and ``"wall_time_" + name``. A filter with history
gets the list of everything it found, each entry paired with its time as the
filter's time-stamp setting asks.
"""

import re
from itertools import islice


class LogLineError(ValueError):
    """
    A line that the log parser could not read: a broken time stamp, or a
    value that a filter could not convert. The message begins with the file
    and the line number, ``"<path>:<line>: "``, followed by the message of
    the error that the line raised, which is chained as ``__cause__``.

    :ivar path: the file, as the parser was given it.
    :ivar line_number: the line, counted from 1.
    """

    def __init__(self, message, path=None, line_number=None):
        super().__init__(message)
        self.path = path
        self.line_number = line_number


class TimeConverter:
    """
    Scales times given in seconds.

    :param time_scale: ``"s"``, ``"sec"`` or ``"second"`` to keep seconds;
        ``"ms"``, ``"msec"`` or ``"millisecond"`` for milliseconds.
    :raises ValueError: for any other name.
    """

    _SECONDS = ("s", "sec", "second")
    _MILLISECONDS = ("ms", "msec", "millisecond")

    def __init__(self, time_scale):
        if time_scale in TimeConverter._SECONDS:
            self.scale = 1
        elif time_scale in TimeConverter._MILLISECONDS:
            self.scale = 1000
        else:
            raise ValueError(
                "Unexpected time_scale {}, expected one of {}".format(
                    time_scale, list(TimeConverter._SECONDS + TimeConverter._MILLISECONDS)
                )
            )

    def convert(self, time):
        """``time`` (in seconds) in this converter's unit."""
        return time * self.scale


class GeneralParser:
    """
    Collects the values that the filters of a set find, one line at a time.

    :param info_parser: the :class:`brantle.running.ParsingInfo` to apply; it
        is used as it is, not copied.
    :param timestamp_types: the kinds of time the lines will carry
        (``"cpu"``, ``"wall"``), or None. For these kinds the time keys of
        time-stamped filters exist from the start.

    The results are in :attr:`parsed`.
    """

    def __init__(self, info_parser, timestamp_types):
        self.info_parser = info_parser
        self.parsed = {}
        kinds = list(timestamp_types) if timestamp_types else []
        for name, tag in info_parser.tags.items():
            initial = None
            if tag.save_history:
                initial = []
            elif tag.timestamp and kinds:
                for kind in kinds:
                    if tag.timestamp == kind or tag.timestamp is True:
                        self.parsed[kind + "_time_" + name] = None
            self.parsed[name] = initial

    def process_line(self, line, cpu_time_mili=None, wall_time_mili=None):
        """
        Offer ``line`` to every filter and record what they find.

        :param cpu_time_mili: the line's CPU time, or None.
        :param wall_time_mili: the line's wall time, or None.
        :raises ValueError: "No wall time provided" when a filter with history
            that records both times matches a line without wall time.
        """
        for name, tag in self.info_parser.tags.items():
            value = tag.match(line)
            if value is None:
                continue
            if tag.save_history:
                history = self.parsed[name]
                if tag.timestamp is True:
                    if cpu_time_mili is not None and wall_time_mili is not None:
                        time = (cpu_time_mili, wall_time_mili)
                    elif wall_time_mili is not None:
                        time = wall_time_mili
                    else:
                        raise ValueError("No wall time provided")
                    history.append((time, value))
                elif tag.timestamp is False:
                    history.append(value)
                else:
                    time = cpu_time_mili if tag.timestamp == "cpu" else wall_time_mili
                    history.append((time, value))
                continue
            if (tag.timestamp == "cpu" or tag.timestamp is True) and cpu_time_mili is not None:
                self.parsed["cpu_time_" + name] = cpu_time_mili
            if (tag.timestamp == "wall" or tag.timestamp is True) and wall_time_mili is not None:
                self.parsed["wall_time_" + name] = wall_time_mili
            self.parsed[name] = value


def _message(err):
    return str(err) or type(err).__name__


# A line that runsolver stamped: CPU seconds, "/", wall seconds, the text.
_RUNSOLVER_STAMP = re.compile(r"^(\d+\.\d+)/(\d+\.\d+)\s*(.*)$")
# The same with the blank that runsolver always writes after the times: a
# line it matches is a whole stamp, and the others are looked at again.
_RUNSOLVER_SPACED = re.compile(r"^(\d+\.\d+)/(\d+\.\d+)\s+(.*)$")
# What runsolver puts in front of every line: one field holding a "/" and
# no blank, then a tab. A line that has it but no good stamp lost its times
# (and a cut stamp would hide its text from every filter); the runner's own
# lines ("c ...") and other unstamped lines never start that way.
_RUNSOLVER_FIELD = re.compile(r"[^\s/]*/\S*\t")


# A field 0 of a value line: the end of a model in the standard format.
# Most value lines hold no field that starts with 0, and a search for the
# three ways to start one costs a fraction of the expression's.
_CLOSING_ZERO = re.compile(r"\s[-+]?0+(?!\S)")


def _check_runsolver_stamp(line):
    field = _RUNSOLVER_FIELD.match(line)
    if field is not None:
        raise ValueError("broken runsolver time stamp {!r}".format(field.group()[:-1]))


def _steps(info_parser):
    # One entry per filter, in the set's order: its name, the inline search
    # and conversion or the prefix that its lines begin with (built-in kinds
    # only), its match, its history form and its time keys.
    steps = []
    for name, tag in info_parser.tags.items():
        inline = getattr(tag, "_inline_match", None)
        inline = inline() if inline is not None else None
        if inline is not None:
            search, cast = inline
            prefix = None
        else:
            search = cast = None
            prefix = getattr(tag, "_value_prefix", None)
            if prefix is not None:
                prefix = prefix()
        timestamp = tag.timestamp
        cpu_key = wall_key = None
        if tag.save_history:
            if timestamp is True:
                history = "both"
            elif timestamp is False:
                history = "value"
            elif timestamp == "cpu":
                history = "cpu"
            else:
                history = "wall"
        else:
            history = None
            if timestamp is True:
                cpu_key = "cpu_time_" + name
                wall_key = "wall_time_" + name
            elif timestamp == "cpu":
                cpu_key = "cpu_time_" + name
            elif timestamp == "wall":
                wall_key = "wall_time_" + name
        steps.append((name, search, cast, prefix, tag.match, history, cpu_key, wall_key))
    return steps


def general_parser(path, parsing_info, timestamp=None, timestamp_types=None, time_scale=None):
    """
    Parse a whole file with a new :class:`GeneralParser`.

    :param path: the file to read.
    :param parsing_info: the :class:`brantle.running.ParsingInfo` to apply.
    :param timestamp: how lines are stamped. ``"brantle"``: only job output
        lines ``OUT/<milliseconds> <text>`` are read, with that wall time.
        ``"runsolver"``: only runsolver's ``<cpu>/<wall> <text>`` lines are
        read, with both times. Anything else: every line is read whole,
        without times.
    :param timestamp_types: passed to :class:`GeneralParser`.
    :param time_scale: when given, a :class:`TimeConverter` scale for the
        times; otherwise they stay in seconds.
    :return: the parser's ``parsed`` dictionary.
    :raises LogLineError: for a line that fails with a ``ValueError`` (a
        stamp that is no number, a runsolver stamp that is broken, a value
        that does not convert), naming the file and the line. Another error of a line (of a filter of the
        user's own kind, say) passes unchanged, with a note naming them.

    The file is read as UTF-8; bytes that are not UTF-8 (a solver's binary
    output, a line cut short) are read as replacement characters (U+FFFD).
    """
    return _parse(path, parsing_info, timestamp, timestamp_types, time_scale, None)[0]


def answer_parser(path, parsing_info, timestamp=None, timestamp_types=None, time_scale=None,
                  before=None):
    """
    :func:`general_parser`, telling also whether the file ends inside a
    model: an answer whose ``v`` lines never reached their closing 0.

    :param before: a line number: read only the lines before it, as if the
        file ended there.
    :return: the pair (the parsed dictionary, the number of the line where
        the unfinished answer begins, or None when there is none). An answer
        begins at its ``s`` line, or at its model's first ``v`` line when no
        ``s`` line came after the last whole model; reading the file again
        with ``before`` set to that number gives the values as they stood
        before the answer. Lines are numbered as the file holds them, and
        only the lines that the mode reads count as ``s`` and ``v`` lines.
    """
    return _parse(path, parsing_info, timestamp, timestamp_types, time_scale, before)


def _parse(path, parsing_info, timestamp, timestamp_types, time_scale, before):
    runsolver_pattern = _RUNSOLVER_SPACED
    brantle_mode = timestamp == "brantle"
    runsolver_mode = timestamp == "runsolver"
    parser = GeneralParser(parsing_info, timestamp_types)
    # Built before the file is opened, so a bad scale fails without touching it.
    converter = TimeConverter(time_scale) if time_scale else None
    # Times are floats, which a scale of 1 leaves as they are.
    scale = converter.scale if converter is not None and converter.scale != 1 else None
    # The loop below does process_line's work itself, with what does not
    # change between lines settled once: it runs for every line of every
    # log of a scenario.
    try:
        steps = _steps(parsing_info)
    except Exception:
        # A filter lacking what the plan reads up front fails, if at all,
        # only where process_line reads it.
        steps = None
    parsed = parser.parsed
    number = 0
    # The answer being read: the line where it began, and whether its model
    # still waits for its closing 0.
    answer = None
    model_open = False
    with open(path, encoding="utf-8", errors="replace") as stream:
        lines = stream if before is None else islice(stream, max(before - 1, 0))
        try:
            for number, line in enumerate(lines, 1):
                if brantle_mode:
                    if not line.startswith("OUT/"):
                        continue
                    space = line.find(" ")
                    if space < 0:
                        # the host's own unpacking errors, as the plain split gives them
                        stamp, text = line.split(" ", 1)
                    millis = line[4:space]
                    if "/" in millis:
                        _, millis = line[:space].split("/")
                    text = line[space + 1:]
                    cpu_time = None
                    wall_time = int(millis) / 1000
                    if scale is not None:
                        wall_time = wall_time * scale
                elif runsolver_mode:
                    found = runsolver_pattern.match(line)
                    if found is None:
                        # no stamp, a stamp whose wall time runs on into the
                        # text ("0.10/0.2x\t"), or a broken one
                        _check_runsolver_stamp(line)
                        found = _RUNSOLVER_STAMP.match(line)
                        if found is None:
                            continue
                    cpu_time = float(found.group(1))
                    wall_time = float(found.group(2))
                    text = found.group(3)
                    if scale is not None:
                        cpu_time = cpu_time * scale
                        wall_time = wall_time * scale
                else:
                    text = line
                    cpu_time = wall_time = None
                # one character first: most lines are neither
                first = text[:1]
                if first == "v" and text.startswith("v "):
                    if answer is None:
                        answer = number
                    model_open = not (
                        (" 0" in text or "-0" in text or "+0" in text)
                        and _CLOSING_ZERO.search(text, 1) is not None)
                    if not model_open:
                        answer = None
                elif first == "s" and text.startswith("s "):
                    answer = number
                    model_open = False
                if steps is None:
                    parser.process_line(text, cpu_time, wall_time)
                    continue
                for name, search, cast, prefix, match, history, cpu_key, wall_key in steps:
                    if search is not None:
                        found = search(text)
                        if found is None:
                            continue
                        value = found.group(1)
                        if cast is not None:
                            value = cast(value)
                    elif prefix is not None and not text.startswith(prefix):
                        continue
                    else:
                        value = match(text)
                    if value is None:
                        continue
                    if history is None:
                        if cpu_key is not None and cpu_time is not None:
                            parsed[cpu_key] = cpu_time
                        if wall_key is not None and wall_time is not None:
                            parsed[wall_key] = wall_time
                        parsed[name] = value
                    elif history == "value":
                        parsed[name].append(value)
                    elif history == "both":
                        if cpu_time is not None and wall_time is not None:
                            time = (cpu_time, wall_time)
                        elif wall_time is not None:
                            time = wall_time
                        else:
                            raise ValueError("No wall time provided")
                        parsed[name].append((time, value))
                    else:
                        parsed[name].append((cpu_time if history == "cpu" else wall_time, value))
        except ValueError as err:
            # One bad line among thousands of logs: say which.
            message = "{}:{}: {}".format(path, number, _message(err))
            raise LogLineError(message, path, number) from err
        except OSError:
            # a failed read, which names no line
            raise
        except Exception as err:
            err.add_note("while reading line {} of {}".format(number, path))
            raise
    return parser.parsed, answer if model_open else None
