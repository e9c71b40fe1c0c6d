"""Tunable parameters: their kinds, the ``ac`` decorator and the conversions
between nested parameter descriptions and the flat name/value form that the
configurators speak.

This module must stay importable on its own: the black boxes import it while
they load, so it reaches into ``brantle.blackbox`` only inside the functions
that have to tell a black box from a configurable function.
"""
import copy
import functools
import inspect
from abc import ABC, abstractmethod
from collections import namedtuple
from typing import Any, Callable, List, Optional, Tuple
from typing import Dict as TDict

NAMESPACE_SEPARATOR = ":SEP:"

Condition = namedtuple("Condition", ["child", "param", "value"])

# The marking keys by which a reader tells the params dict forms apart; a
# group member holding one of them could not be told from its own form.
RESERVERD_WORDS = {"choice", "type", "named_choice"}

_SELF_CONSTRAINTS = "___self"


class Parameter(ABC):
    """A tunable value, written as the annotation of a function argument or
    as a member of a group, a choice or a configurable class."""

    def __init__(self):
        if self.default is not None:
            self._check_default(self.default)

    @property
    @abstractmethod
    def has_default(self) -> bool:
        """Whether the kind needs a default before it can be described."""

    def get_params(self) -> dict:
        if self.has_default and self.default is None:
            raise ValueError("Parameter: {} should have a default value".format(type(self).__name__))
        return self.get_params_dict()

    @abstractmethod
    def get_params_dict(self) -> dict:
        """The params dict of this parameter, without the default check."""

    def get_constraints(self) -> dict:
        return {}

    @abstractmethod
    def in_domain(self, item) -> bool:
        """Whether ``item`` is a value this parameter accepts."""

    @abstractmethod
    def instantiate(self, cfg):
        """The argument value that the configuration ``cfg`` selects."""

    @abstractmethod
    def __eq__(self, o) -> bool:
        """Structural equality with another parameter."""

    def _check_default(self, default):
        if not self.in_domain(default):
            raise ValueError("Default parameter value: {} is not in the accepted domain for {}".format(
                str(default), type(self).__name__))

    def inject(self, default):
        # Kinds without defaults take one signature default at most: the
        # signature is read again at every gathering, so a second injection
        # means the user wrote a default that the kind cannot carry.
        if not self.has_default and self.default is not None:
            raise ValueError("Parameter: {} should not have a default value".format(type(self).__name__))
        if default is None:
            raise ValueError("Default Parameter value can never be None")
        self._check_default(default)
        self.default = default


class _Range(Parameter):
    """A closed interval of numbers; the kinds differ only in the values they
    accept and in the name their params dict carries."""
    has_default = True
    _KIND = None
    _VALUES = ()

    def __init__(self, start, end, default=None):
        self.start = start
        self.end = end
        self.default = default
        super().__init__()

    def in_domain(self, item) -> bool:
        return isinstance(item, self._VALUES) and item >= self.start and item <= self.end

    def instantiate(self, item):
        return item

    def get_params_dict(self) -> dict:
        return {"type": self._KIND, "domain": [self.start, self.end], "default": self.default}

    def __eq__(self, o) -> bool:
        return isinstance(o, _Range) and o._KIND == self._KIND and self.start == o.start \
            and self.end == o.end and self.default == o.default

    @classmethod
    def from_params_dict(cls, params: dict) -> "_Range":
        domain = params["domain"]
        start, end = domain[0], domain[1]
        # A params dict names no more than the kind, so a refined class
        # rebuilds as the kind itself.
        return _PARAMS_TO_OBJ[cls._KIND](start, end, default=params["default"])


class Int(_Range):
    _KIND = "integer"
    _VALUES = int

    def __init__(self, start: int, end: int, default: int = None):
        super().__init__(start, end, default)


class Real(_Range):
    _KIND = "real"
    _VALUES = (int, float)

    def __init__(self, start: float, end: float, default: float = None):
        super().__init__(start, end, default)


class Bool(Parameter):
    has_default = True

    def __init__(self, default: bool = None):
        self.default = default
        super().__init__()

    def in_domain(self, item) -> bool:
        return isinstance(item, bool)

    def instantiate(self, item):
        return item

    def get_params_dict(self) -> dict:
        return {"type": "bool", "domain": ["True", "False"], "default": self.default}

    def __eq__(self, o) -> bool:
        return isinstance(o, Bool) and self.default == o.default

    @staticmethod
    def from_params_dict(params: dict) -> "Bool":
        # Solver types list their bool domains as booleans, the parameters as
        # strings; only the default matters, so both rebuild the same object.
        return Bool(default=params["default"])


class Categorical(Parameter):
    has_default = True

    def __init__(self, *args: str, default: str = None):
        self.options = list(args)
        if not self.options:
            raise ValueError("Categoricals are not allowed without options")
        for option in self.options:
            if not isinstance(option, str):
                raise ValueError("Categorical can only have strings as options")
        self.default = default
        super().__init__()

    def in_domain(self, item) -> bool:
        return isinstance(item, str) and item in self.options

    def instantiate(self, item):
        return item

    def get_params_dict(self) -> dict:
        return {"type": "categorical", "domain": list(self.options), "default": self.default}

    def __eq__(self, o) -> bool:
        return isinstance(o, Categorical) and set(self.options) == set(o.options) \
            and self.default == o.default

    @staticmethod
    def from_params_dict(params: dict) -> "Categorical":
        domain = params["domain"]
        default = params["default"]
        return Categorical(*domain, default=default)


class Dict(Parameter):
    """A group of named parameters tuned together; the argument receives a
    map from member name to configured value."""
    has_default = False

    def __init__(self, dt: TDict[str, Parameter]):
        if not isinstance(dt, dict):
            raise TypeError("Dict argument is expected to be a dict")
        for key, value in dt.items():
            if not isinstance(key, str):
                raise ValueError("Key in Dict is expected to be a string")
            if not isinstance(value, Parameter):
                print(value)
                raise ValueError("Value in Dict is expected to be a Configurable Parameter\n"
                                 "Failed on key: " + str(key))
        # A private copy: defaults injected later into the caller's objects
        # must not change a group that was already declared.
        self.dt = copy.deepcopy(dt)
        self.default = None
        super().__init__()

    def in_domain(self, item) -> bool:
        if not isinstance(item, dict):
            return False
        for key, value in item.items():
            if key not in self.dt:
                return False
            member = self.dt[key]
            if isinstance(member, Parameter) and not member.in_domain(value):
                return False
        return True

    def instantiate(self, cfg: dict) -> dict:
        result = {}
        for key, value in cfg.items():
            member = self.dt[key]
            if not isinstance(member, Parameter):
                raise ValueError("Provided instation value for a non parameterizable key")
            result[key] = member.instantiate(value)
        for key, value in self.dt.items():
            if not isinstance(value, Parameter):
                result[key] = value
        for key in result:
            if key in RESERVERD_WORDS:
                raise ValueError("Word " + str(key) + " is reserved. Give your parameter a new name")
        return result

    def __eq__(self, o) -> bool:
        return isinstance(o, Dict) and self.dt == o.dt

    def get_params_dict(self) -> dict:
        return {key: value.get_params() for key, value in self.dt.items() if isinstance(value, Parameter)}

    def get_constraints(self) -> dict:
        return {key: value.get_constraints() for key, value in self.dt.items()
                if isinstance(value, Parameter)}


class Choice(Parameter):
    """One of several alternative parameters, told apart by position; the
    argument receives the chosen alternative's value."""
    has_default = True

    def __init__(self, *args: Parameter, default: Parameter = None):
        self.choices = tuple(args)
        for choice in self.choices:
            if not isinstance(choice, Parameter):
                raise TypeError("Expected Choices to be Parameters")
        self.categorical = Categorical(*[str(i) for i in range(len(self.choices))])
        self.default = default
        super().__init__()

    @staticmethod
    def from_params_dict(params: dict) -> "Choice":
        selector = params.pop("choice")
        n = len(params)
        k = int(selector.default)
        alternatives = [params["option" + str(i)] for i in range(n)]
        return Choice(*alternatives, default=alternatives[k])

    def in_domain(self, item) -> bool:
        return any(choice is item or choice == item for choice in self.choices)

    def instantiate(self, cfg: dict):
        index = int(cfg["choice"])
        if index < 0:
            # Plain indexing would pick an alternative counted from the end.
            raise IndexError("tuple index out of range")
        key = "option" + str(index)
        sub_cfg = cfg[key] if key in cfg else {}
        return self.choices[index].instantiate(sub_cfg)

    def __eq__(self, o) -> bool:
        return isinstance(o, Choice) and tuple(self.choices) == tuple(o.choices)

    def get_params_dict(self) -> dict:
        # tuple.index matches by identity or equality and the first match
        # wins, which is how an equal copy of an alternative finds its index.
        k = self.choices.index(self.default)
        self.categorical.default = str(k)
        params = {"choice": self.categorical.get_params()}
        for i, choice in enumerate(self.choices):
            params["option" + str(i)] = choice.get_params()
        return params

    def get_constraints(self) -> dict:
        constraints = {_SELF_CONSTRAINTS: [Condition("option" + str(i), "choice", str(i))
                                           for i in range(len(self.choices))]}
        for i, choice in enumerate(self.choices):
            constraints["option" + str(i)] = choice.get_constraints()
        return constraints


class NamedChoice(Parameter):
    """One of several alternative parameters, told apart by name; the
    argument receives a one-entry map from the chosen name to its value."""
    has_default = True

    def __init__(self, choices: TDict[str, Parameter], default: str = None):
        if not isinstance(choices, dict):
            raise ValueError("Expected choices to be dict in NamedChoice")
        self.choices = choices
        for key, value in choices.items():
            if not isinstance(key, str):
                raise TypeError("Expected Choices Keys to be strings")
            if not isinstance(value, Parameter):
                raise TypeError("Expected Choices Values to be Parameters")
        self.categorical = Categorical(*choices.keys())
        self.default = default
        super().__init__()

    @staticmethod
    def from_params_dict(params: dict) -> "NamedChoice":
        selector = params.pop("named_choice")
        return NamedChoice(params, default=selector.default)

    def in_domain(self, item) -> bool:
        # Names are strings; the test keeps an unhashable item (a parameter
        # given as default) from failing the lookup instead of answering.
        return isinstance(item, str) and item in self.choices

    def instantiate(self, cfg: dict) -> dict:
        name = cfg["named_choice"]
        sub_cfg = cfg[name] if name in cfg else {}
        return {name: self.choices[name].instantiate(sub_cfg)}

    def __eq__(self, o) -> bool:
        return isinstance(o, NamedChoice) and self.choices == o.choices and self.default == o.default

    def get_params_dict(self) -> dict:
        self.categorical.default = self.default
        params = {"named_choice": self.categorical.get_params()}
        for name, choice in self.choices.items():
            params[name] = choice.get_params()
        return params

    def get_constraints(self) -> dict:
        constraints = {_SELF_CONSTRAINTS: [Condition(name, "named_choice", name) for name in self.choices]}
        for name, choice in self.choices.items():
            constraints[name] = choice.get_constraints()
        return constraints


_PARAMS_TO_OBJ = {"integer": Int, "categorical": Categorical, "bool": Bool, "real": Real}


# --- Parameters of a function -------------------------------------------------

_UNTUNABLE_KINDS = (inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.VAR_POSITIONAL)
_POSITIONAL_KINDS = (inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                     inspect.Parameter.VAR_POSITIONAL)


def get_params_obj_fn(fn: Callable) -> Tuple[TDict[str, Parameter], Optional[str]]:
    """The arguments of ``fn`` annotated with a parameter, in signature order,
    and the name of its ``**`` argument when that one is annotated.

    The annotation objects themselves are returned, after the signature's
    defaults have been injected into them."""
    params = {}
    keyword = None
    for name, arg in inspect.signature(fn).parameters.items():
        annotation = arg.annotation
        if not isinstance(annotation, Parameter):
            continue
        if arg.kind in _UNTUNABLE_KINDS:
            raise TypeError("Parameter cannot be defined on a positional only variable or *args")
        if arg.kind == inspect.Parameter.VAR_KEYWORD:
            keyword = name
            if not isinstance(annotation, Dict):
                raise TypeError("**" + name + " can only be of type Dict")
        if arg.default is not inspect.Parameter.empty:
            annotation.inject(arg.default)
        params[name] = annotation
    return params, keyword


# --- The ac decorator ---------------------------------------------------------

class GlobalConfigurableFn:
    """The configuration record of a function decorated with ``ac``."""

    def __init__(self, fn: Callable, constraints: list):
        self.fn = fn
        self._constraints = constraints
        self._external_configuration = False
        self._injectable = {}
        self._dt, self._keyword = get_params_obj_fn(fn)
        flat = config_flatten(fn)
        defaults = {key: params["default"] for key, params in flat.items()}
        self._configure_default(config_str_to_dict(defaults))

    def configure_default(self, cfg: dict):
        self._configure_default(cfg)
        self._external_configuration = True

    def _configure_default(self, cfg: dict):
        injectable = {}
        for name, param in self._dt.items():
            if name in cfg:
                injectable[name] = param.instantiate(cfg[name])
            elif not _config_flatten(param.get_params(), []):
                # A group with nothing to tune (an empty Dict, a class with an
                # empty configuration) leaves no key in a flat configuration,
                # so it can never be present in one built from flat values.
                injectable[name] = param.instantiate({})
            else:
                raise KeyError(name)
        for name, value in self._injectable.items():
            if name not in injectable:
                injectable[name] = value
        self._injectable = injectable

    def get_params(self) -> dict:
        return get_params_target(self.fn)

    def get_original_fn(self) -> Callable:
        return self.fn


def get_fn_provided_args(fn: Callable, args: tuple) -> List[str]:
    names = [name for name, arg in inspect.signature(fn).parameters.items() if arg.kind in _POSITIONAL_KINDS]
    return names[:len(args)]


_MISSING_ARGS_MESSAGE = (
    "Detected error while calling configurable function {}.\n"
    "This error happened because the configurable function is missing parameters.\n"
    "This maybe because you forgot to add the function to the list of configurable functions "
    "or you forgot to consider other non configurable parameters.")


def call_with_injectable(fn: Callable, injectable: dict, keyword: Optional[str], /, *args, **kwargs):
    """Calls ``fn`` with ``args`` and ``kwargs``, completed from the
    configured values in ``injectable``.

    The first three are positional-only so that a configurable function may
    have arguments of those names."""
    if keyword is not None:
        others = {name: value for name, value in injectable.items() if name != keyword}
        # A local configuration (CfgCall) may leave the ``**`` group out, as
        # an empty one or one with nothing chosen does: it then adds nothing.
        values = merge_dict_rec(injectable.get(keyword, {}), others)
    else:
        values = injectable
    for name, value in values.items():
        if name not in kwargs:
            kwargs[name] = value
    # A positional value beats any keyword for the same argument, the
    # injected one included.
    for name in get_fn_provided_args(fn, args):
        kwargs.pop(name, None)
    try:
        return fn(*args, **kwargs)
    except TypeError as error:
        text = str(error)
        if fn.__name__ in text and "missing" in text and "required positional argument" in text:
            raise TypeError(_MISSING_ARGS_MESSAGE.format(fn.__name__)) from error
        raise


def _make_configurable(fn: Callable, constraints: list) -> Callable:
    record = GlobalConfigurableFn(fn, constraints)

    @functools.wraps(fn)
    def configurable(*args, **kwargs):
        # The record is read at every call so that a configuration installed
        # later reaches references taken before.
        return call_with_injectable(fn, record._injectable, record._keyword, *args, **kwargs)

    configurable.__module__ = fn.__module__
    configurable._global_cnfg_fn = record
    return configurable


def ac(*args, constraints: Optional[list] = None):
    """Makes a function configurable: every argument annotated with a
    parameter receives its configured value unless the caller passes it.

    Use it bare (``@ac``) or with a list of constraints
    (``@ac(constraints=[...])``)."""
    if len(args) == 1 and callable(args[0]) and constraints is None:
        return _make_configurable(args[0], [])
    if not isinstance(constraints, list):
        raise TypeError("constraints expected to be a list, but found " + str(type(constraints)))

    def decorator(fn: Callable) -> Callable:
        return _make_configurable(fn, constraints.copy())

    return decorator


# --- Flattening and rebuilding ------------------------------------------------

def _is_black_box(o) -> bool:
    from brantle.blackbox import BlackBox
    return isinstance(o, BlackBox) or (isinstance(o, type) and issubclass(o, BlackBox))


def get_params_target(o) -> dict:
    if _is_black_box(o):
        return o.get_config()
    params, _ = get_params_obj_fn(o)
    for name, param in params.items():
        params[name] = param.get_params()
    return params


def get_constraints_target(o) -> dict:
    if _is_black_box(o):
        return o.get_constraints()
    params, _ = get_params_obj_fn(o)
    for name, param in params.items():
        params[name] = param.get_constraints()
    return params


def _check_if_terminal(d) -> bool:
    if len(d) != 3:
        return False
    if "type" not in d or "domain" not in d or "default" not in d:
        return False
    if not isinstance(d["type"], str):
        return False
    return isinstance(d["domain"], (list, tuple))


def _config_flatten(current, stack: List[str]) -> dict:
    flat = {}
    if _check_if_terminal(current):
        flat[NAMESPACE_SEPARATOR.join(stack)] = current
        return flat
    for key, value in current.items():
        stack.append(key)
        flat.update(_config_flatten(value, stack))
        stack.pop()
    return flat


def config_flatten(o) -> dict:
    """The terminal params dicts of a configurable, keyed by namespaced key."""
    return _config_flatten(get_params_target(o), [])


def _constraints_flatten(current, current_params, stack_namespace: List[str]) -> List[Condition]:
    if current == {}:
        return []
    conditions = []
    self_constraints = current[_SELF_CONSTRAINTS] if _SELF_CONSTRAINTS in current else []
    for param, value in current.items():
        if param == _SELF_CONSTRAINTS:
            continue
        if param not in current_params:
            raise ValueError("Got namespace constraint for {}, but it was not available in the parameters. "
                             "Stack: {}".format(param, str(stack_namespace)))
        if self_constraints != []:
            guarded = _config_flatten(current_params[param], stack_namespace + [param])
            for key in guarded:
                for child, parent, parent_value in self_constraints:
                    if param == child:
                        conditions.append(Condition(
                            key, NAMESPACE_SEPARATOR.join(stack_namespace) + NAMESPACE_SEPARATOR + parent,
                            parent_value))
        stack_namespace.append(param)
        conditions.extend(_constraints_flatten(value, current_params[param], stack_namespace))
        stack_namespace.pop()
    return conditions


def constraints_flatten(o, namespace: str) -> List[Condition]:
    """The conditions of a configurable over namespaced keys that begin with
    ``namespace``."""
    constraints = get_constraints_target(o)
    params = get_params_target(o)
    return _constraints_flatten(constraints, params, [namespace])


def merge_dict_rec(a: dict, b: dict) -> dict:
    """Merges two maps recursively; a key present on both sides must hold
    maps on both sides."""
    if not isinstance(a, dict) or not isinstance(b, dict):
        raise TypeError("merge_dict_rec expects dictionaries, but found " + str((type(a), type(b))))
    merged = dict(a)
    for key, value in b.items():
        if key not in merged:
            merged[key] = value
        else:
            merged[key] = merge_dict_rec(merged[key], value)
    return merged


def config_str_to_dict(config: dict) -> dict:
    """Turns a flat configuration keyed by namespaced key into a nested one."""
    if not isinstance(config, dict):
        raise TypeError("Argument config should be a dict")
    nested = {}
    for reference, value in config.items():
        if NAMESPACE_SEPARATOR in reference:
            outer, inner = reference.split(NAMESPACE_SEPARATOR, 1)
            part = config_str_to_dict({inner: value})
            if outer not in nested:
                nested[outer] = {}
            nested[outer] = merge_dict_rec(part, nested[outer])
        else:
            if reference in nested:
                raise ValueError("Unexpected nested configuration")
            nested[reference] = value
    return nested


def get_params_as_obj(d: dict) -> TDict[str, Parameter]:
    """Rebuilds parameter objects from params dicts, or from a solver type's
    configuration dictionary ``{"params": {...}}``."""
    as_obj = {}
    for name, descrp in d.items():
        if "type" not in descrp:
            if not as_obj and name == "params":
                return get_params_as_obj(descrp)
            elif "choice" in descrp:
                as_obj[name] = Choice.from_params_dict(get_params_as_obj(descrp))
            elif "named_choice" in descrp:
                as_obj[name] = NamedChoice.from_params_dict(get_params_as_obj(descrp))
            else:
                malformed = [key for key, value in d.items()
                             if not isinstance(key, str) or not isinstance(value, dict)]
                if malformed:
                    raise ValueError("Cannot unserialize description to parameter\nDescription: "
                                     + str(d) + " on " + str(name))
                as_obj[name] = Dict(get_params_as_obj(descrp))
        elif isinstance(descrp, Parameter):
            as_obj[name] = descrp
        else:
            as_obj[name] = _PARAMS_TO_OBJ[descrp["type"]].from_params_dict(descrp)
    return as_obj


# --- Configurable callables and classes ---------------------------------------

class _ConfiguredGroup(Parameter):
    """A parameter standing for the group of parameters of a configurable
    function or class, held in ``dt_params``."""
    has_default = False

    def in_domain(self, item) -> bool:
        if not isinstance(item, dict):
            return False
        for key, value in item.items():
            if key not in self.dt_params.dt or not self.dt_params.dt[key].in_domain(value):
                return False
        return True

    def get_params_dict(self) -> dict:
        return self.dt_params.get_params()

    def get_constraints(self) -> dict:
        constraints = {}
        for name, param in self.dt_params.dt.items():
            constraints[name] = param.get_constraints()
        return constraints


class CfgCall(_ConfiguredGroup):
    """Configures a local configurable function.

    See the documentation for `Local Configurable Functions`
    """

    def __init__(self, fn: Callable):
        """
        :param fn: Function to configure

        Two separately tuned uses of one configurable function::

            @ac
            def run(func1_call1: CfgCall(func1), func1_call2: CfgCall(func1)):
                return func1_call1(), func1_call2()
        """
        self.fn = fn
        if not hasattr(fn, "_global_cnfg_fn"):
            raise ValueError("CfgCall expects a function with the @ac decorator")
        self.default = None
        params, keyword = get_params_obj_fn(fn)
        self.dt_params = Dict(params)
        self.keyword = keyword
        super().__init__()

    def __eq__(self, o) -> bool:
        return isinstance(o, CfgCall) and self.fn is o.fn

    def instantiate(self, cfg: dict) -> Callable:
        values = self.dt_params.instantiate(cfg)

        def substitute(*args, **kwargs):
            return call_with_injectable(self.fn, values, self.keyword, *args, **kwargs)

        functools.update_wrapper(substitute, self.fn)
        substitute._configured = True
        return substitute

    def __call__(self, *args, **kwargs):
        raise TypeError("CfgCall object type hint is not really callable. "
                        "You probably forgot a configurable decorator.")


class CfgCls(_ConfiguredGroup):
    """Annotates a configurable class"""

    def __init__(self, cls: type):
        """
        :param cls: Configurable class

        The argument receives a factory of configured objects::

            @ac
            def run(instance, seed, init_solver_fn: CfgCls(Glucose41)):
                solver = init_solver_fn(seed=seed)
        """
        self.cls = cls
        self.default = None
        self.dt_params = Dict(get_params_as_obj(cls.get_config()))
        super().__init__()

    def __eq__(self, o) -> bool:
        return isinstance(o, CfgCls) and self.cls is o.cls

    def instantiate(self, cfg: dict) -> Callable:
        values = self.dt_params.instantiate(cfg)
        cls = self.cls

        def substitute(*args, **kwargs):
            obj = cls(*args, **kwargs)
            # After the constructor, so the configuration wins over the
            # caller's arguments for the same parameter.
            for name, value in values.items():
                obj.set(name, value)
            return obj

        functools.update_wrapper(substitute, cls)
        substitute._configured = True
        return substitute

    def __call__(self, *args, **kwargs):
        raise TypeError("CfgCls object type hint is not really callable. "
                        "You probably forgot a configurable decorator.")


class CfgObj(CfgCls):
    """Annotates a configurable class and instanties it"""

    def __init__(self, cls: type):
        """
        :param cls: Configurable class

        The argument receives one configured object::

            @ac
            def run(instance, seed, solver: CfgObj(Glucose41)):
                solver.add_clauses(instance)
        """
        super().__init__(cls)

    def __eq__(self, o) -> bool:
        return isinstance(o, CfgObj) and self.cls is o.cls

    def instantiate(self, cfg: dict) -> Any:
        values = self.dt_params.instantiate(cfg)
        obj = self.cls()
        for name, value in values.items():
            obj.set(name, value)
        return obj

    def __call__(self, *args, **kwargs):
        raise TypeError("CfgObj object type hint is not really callable. "
                        "You probably forgot a configurable decorator.")
