"""The operations, made from the registry that the command-line tool and the browser page
read too: each function's arguments, their ranges, defaults and help come from there, and
its values reach the library through the tool's own parser, so a call gives the bytes of
the tool's command with the same values.

Python's conventions on top: arguments the registry takes by position come after the
picture, the others are keywords; '-' in a name reads '_'; a pixel may be (b, g, r, a) as
well as 'BBGGRRAA'; a per-channel value may be one value, a mapping {'b': 10} or four
values; a cell size (width, height); None leaves an argument without a default unset.
"""

from __future__ import annotations

import inspect
import numbers
import textwrap
from collections.abc import Mapping
from typing import Any, Callable, NamedTuple, Optional

import numpy as np

from . import _core

LETTERS = "bgra"
_EMPTY = inspect.Parameter.empty


class Argument(NamedTuple):
    """One argument of an operation, as the registry declares it."""
    name: str             # Python's spelling
    option: str           # the tool's (--option)
    type: str             # flag, int, real, pixel, channels, choice, text, size,
                          # per-channel-int, per-channel-choice
    default: Any          # as Python takes it; inspect.Parameter.empty when required
    min: int
    max: int
    choices: tuple
    help: str
    required: bool
    positional: bool


class Operation(NamedTuple):
    """One operation: the name of its function, the tool's name, its summary and family,
    what it takes (picture, insert, separate, assemble, import, export) and gives, and its
    arguments."""
    name: str
    tool_name: str
    summary: str
    family: str
    kind: str
    result: str
    arguments: tuple


def _python_default(spec: dict) -> Any:
    if spec["required"]:
        return _EMPTY
    text, kind = spec["default"], spec["type"]
    if kind == "flag":
        return text == "1"
    if text == "":
        return None
    if kind in ("int", "per-channel-int", "size") and text.lstrip("-").isdigit():
        return int(text)
    if kind == "real":
        return float(text)
    return text


# import is a keyword of Python's: the pair of embedding functions take a suffix.
_NAMES = {"import": "import_bytes", "export": "export_bytes"}


def _function_name(tool_name: str) -> str:
    return _NAMES.get(tool_name, tool_name.replace("-", "_"))


def operations() -> list[Operation]:
    """Every operation of the package, with its arguments, ranges and defaults."""
    return list(_OPERATIONS.values())


def _argument(a: dict) -> Argument:
    return Argument(a["name"], a["option"], a["type"], _python_default(a), a["min"], a["max"],
                    tuple(a["choices"]), a["help"], a["required"], a["positional"])


def _describe() -> dict[str, Operation]:
    found = {}
    for spec in _core.operations():
        arguments = tuple(_argument(a) for a in spec["arguments"])
        name = _function_name(spec["name"])
        found[name] = Operation(name, spec["name"], spec["summary"], spec["family"],
                                spec["kind"], spec["result"], arguments)
    return found


_OPERATIONS = _describe()
_SPECS = {name: {a["name"]: a for a in spec["arguments"]}
          for name, spec in zip(_OPERATIONS, _core.operations())}


# ---- Python values to the tool's syntax ------------------------------------------------

def _type_error(name: str, expected: str, value: Any) -> TypeError:
    return TypeError(f"{name}: expected {expected}, got {type(value).__name__}")


def _integer(name: str, value: Any) -> str:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise _type_error(name, "an int", value)
    return str(int(value))


def _pixel(name: str, value: Any) -> str:
    if isinstance(value, str):
        return value[2:] if value[:2].lower() == "0x" else value
    if isinstance(value, (list, tuple, np.ndarray)):
        items = list(value)
        if len(items) != 4:
            raise ValueError(f"{name}: expected 4 bytes (B, G, R, A), got {len(items)} values")
        text = ""
        for i, item in enumerate(items):
            byte = int(_integer(f"{name}[{i}]", item))
            if not 0 <= byte <= 255:
                raise ValueError(f"{name}[{i}]: must be 0..255, got {byte}")
            text += f"{byte:02X}"
        return text
    raise _type_error(name, "(b, g, r, a) or 'BBGGRRAA'", value)


def _per_channel(name: str, value: Any, item: Callable[[str, Any], str]) -> str:
    if isinstance(value, Mapping):
        parts = []
        for key, v in value.items():
            if not isinstance(key, str) or len(key) != 1 or key not in LETTERS:
                raise ValueError(f"{name} key: expected one of b, g, r, a; got {key!r}")
            parts.append(f"{key}={item(f'{name}[{key!r}]', v)}")
        return ",".join(parts)
    if isinstance(value, (list, tuple, np.ndarray)):
        items = list(value)
        if len(items) != 4:
            raise ValueError(f"{name}: expected 4 values (B, G, R, A), got {len(items)}")
        return ",".join(item(f"{name}[{i}]", v) for i, v in enumerate(items))
    return item(name, value)


def _text(spec: dict, value: Any) -> str:
    """value in the syntax of the tool's option."""
    name, kind = spec["name"], spec["type"]
    if kind == "flag":
        if not isinstance(value, (bool, np.bool_)):
            raise _type_error(name, "True or False", value)
        return "1" if value else "0"
    if kind == "int":
        if spec["word"] and (value == spec["word"] or (isinstance(value, int) and value == -1)):
            return spec["word"]
        return _integer(name, value)
    if kind == "real":
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            raise _type_error(name, "a number", value)
        return repr(float(value))
    if kind == "pixel":
        return _pixel(name, value)
    if kind == "size":
        if isinstance(value, (tuple, list)):
            if len(value) != 2:
                raise ValueError(f"{name}: expected an int or (width, height), "
                                 f"got {len(value)} values")
            return f"{_integer(name + '[0]', value[0])}x{_integer(name + '[1]', value[1])}"
        return _integer(name, value)
    if kind == "per-channel-int":
        if isinstance(value, (str, bytes)):
            raise _type_error(name, "an int, a mapping or 4 values", value)
        return _per_channel(name, value, _integer)

    def word(n: str, v: Any) -> str:
        if not isinstance(v, str):
            raise _type_error(n, "a str", v)
        return v.lower() if kind == "channels" else v

    if kind == "per-channel-choice":
        return _per_channel(name, value, word)
    return word(name, value)


def _values(operation: Operation, bound: dict) -> dict[str, str]:
    """The bound arguments other than the pictures, the mask and out=, as the tool's text;
    None leaves an argument without a default unset."""
    values = {}
    for argument in operation.arguments:
        if argument.name == "mask":
            continue
        value = bound[argument.name]
        if value is None and argument.default is None:
            continue
        values[argument.option] = _text(_SPECS[operation.name][argument.name], value)
    return values


# ---- the functions ---------------------------------------------------------------------

_PICTURE = inspect.Parameter("img", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                             annotation=np.ndarray)
_OUT = inspect.Parameter("out", inspect.Parameter.KEYWORD_ONLY, default=None)
# Every function's last: the threads its operation runs on in bands of rows (the bytes are
# the same for any count); None, the component's default, is every core this process may use.
_THREADS = inspect.Parameter("threads", inspect.Parameter.KEYWORD_ONLY, default=None)
_THREADS_HELP = ("threads: the threads the operation runs on, in bands of rows, the bytes the "
                 "same for any count: 1 the calling thread alone, 0 or None (the default) "
                 "every core this process may use")


def _threads(value: Any) -> int:
    if value is None:
        return -1
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
        raise ValueError(f"threads: expected None or a count of 0 or more, got {value!r}")
    return int(value)

# Per kind: the parameters before the registry's and the call of the core.
_LEADING = {
    "picture": [_PICTURE],
    "insert": [inspect.Parameter(n, inspect.Parameter.POSITIONAL_OR_KEYWORD)
               for n in ("source", "target")],
    "separate": [_PICTURE],
    "assemble": [inspect.Parameter(c, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=None)
                 for c in LETTERS],
    "import": [_PICTURE, inspect.Parameter("data", inspect.Parameter.POSITIONAL_OR_KEYWORD)],
    "export": [_PICTURE],
}


def _separate_out(out: Any) -> tuple:
    outs = (None,) * 4 if out is None else tuple(out)
    if len(outs) != 4:
        raise ValueError(f"out: expected 4 arrays or None (b, g, r, a), got {len(outs)}")
    return outs


_CALLS = {
    "picture": lambda op, b, v: _core.run(op.tool_name, b["img"], v, b["out"], b.get("mask")),
    "insert": lambda op, b, v: _core.run_insert(b["source"], b["target"], v, b["out"],
                                                b.get("mask")),
    "separate": lambda op, b, v: _core.separate(b["img"], v, _separate_out(b["out"]),
                                                b.get("mask")),
    "assemble": lambda op, b, v: _core.assemble(tuple(b[c] for c in LETTERS), v, b["out"],
                                                b.get("mask")),
    "import": lambda op, b, v: _core.import_bytes(b["img"], _bytes_view(b["data"]), v, b["out"]),
    "export": lambda op, b, v: _core.export_bytes(b["img"], v),
}


def _bytes_view(data: Any) -> memoryview:
    view = memoryview(data)
    return view.cast("B") if view.ndim != 1 or view.format != "B" else view


def _signature(operation: Operation) -> inspect.Signature:
    parameters = list(_LEADING[operation.kind])
    # The registry's positional arguments in its order, then the others as keywords.
    for positional in (True, False):
        how = (inspect.Parameter.POSITIONAL_OR_KEYWORD if positional
               else inspect.Parameter.KEYWORD_ONLY)
        parameters += [inspect.Parameter(a.name, how, default=a.default)
                       for a in operation.arguments if a.positional == positional]
    if operation.kind != "export":
        parameters.append(_OUT)
    parameters.append(_THREADS)
    return inspect.Signature(parameters)


def _describe_argument(argument: Argument) -> str:
    notes = []
    if argument.type in ("int", "real", "size", "per-channel-int"):
        notes.append(f"{argument.min}..{argument.max}")
    if argument.choices:
        notes.append("one of " + ", ".join(argument.choices))
    if argument.required:
        notes.append("required")
    elif argument.default is not None and argument.type != "text":
        notes.append(f"default {argument.default!r}")
    tail = f" [{'; '.join(notes)}]" if notes else ""
    return textwrap.fill(f"{argument.name}: {argument.help}{tail}", 92,
                         initial_indent="    ", subsequent_indent="        ")


_MASK_HELP = ("mask: None, or an array of the picture's height and width: H x W x 4 uint8, "
              "whose pixels equal to positive_pixel select, or H x W bool (or uint8, nonzero "
              "selects)")
_OUT_HELP = {
    "picture": "out: an array of the result's shape to write the result into (may be img "
               "itself for the operations in place); by default a new array",
    "insert": "out: the result's array (target's shape); target itself inserts in place",
    "separate": "out: four H x W uint8 arrays (or None each) to write the channels into",
    "assemble": "out: the result's array; channels given no array keep its values",
    "import": "out: the result's array; may be img itself",
}


def _doc(operation: Operation) -> str:
    lines = [textwrap.fill(operation.summary, 92), ""]
    for argument in operation.arguments:
        lines.append(_describe_argument(argument) if argument.name != "mask" else
                     textwrap.fill(_MASK_HELP, 92, initial_indent="    ",
                                   subsequent_indent="        "))
    if operation.kind in _OUT_HELP:
        lines.append(textwrap.fill(_OUT_HELP[operation.kind], 92, initial_indent="    ",
                                   subsequent_indent="        "))
    lines.append(textwrap.fill(_THREADS_HELP, 92, initial_indent="    ",
                               subsequent_indent="        "))
    return "\n".join(lines)


def _make(operation: Operation) -> Callable:
    signature = _signature(operation)
    call = _CALLS[operation.kind]

    def function(*args, **kwargs):
        bound = signature.bind(*args, **kwargs)
        bound.apply_defaults()
        arguments = bound.arguments
        values = _values(operation, arguments)
        _core.call_threads(_threads(arguments["threads"]))
        return call(operation, arguments, values)

    function.__name__ = function.__qualname__ = operation.name
    function.__module__ = "effects"
    function.__signature__ = signature  # type: ignore[attr-defined]
    function.__doc__ = _doc(operation)
    return function


FUNCTIONS = {name: _make(operation) for name, operation in _OPERATIONS.items()}
globals().update(FUNCTIONS)
__all__ = ["operations", "Operation", "Argument", *FUNCTIONS]
