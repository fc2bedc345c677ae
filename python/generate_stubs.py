#!/usr/bin/python3
"""Writes what the Python package says of its operations from the registry they are made
of: the operations' stubs in effects/__init__.pyi and effects/dask/__init__.pyi, and the
table of operations in docs/python.md, each between its two marker lines.

    PYTHONPATH=build/python/package python/generate_stubs.py [--check]

--check changes nothing and exits 1, naming the stale file, when a file differs from what
would be written (make docs writes them).
"""

from __future__ import annotations

import inspect
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The package beside this script is its sources; the built one comes from PYTHONPATH.
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != ROOT / "python"]

import effects  # noqa: E402
import effects.dask as ed  # noqa: E402
BEGIN = "# ---- generated from the operation registry by python/generate_stubs.py (make docs)"
END = "# ---- end of generated"
MD_BEGIN = "<!-- generated from the operation registry by python/generate_stubs.py (make docs) -->"
MD_END = "<!-- end of generated -->"

# The stub type of each registry type; None where the default is None adds Optional.
TYPES = {
    "flag": "bool", "int": "int", "real": "float", "pixel": "Pixel", "channels": "str",
    "choice": "str", "text": "str", "size": "Size", "per-channel-int": "PerChannel",
    "per-channel-choice": "Union[str, Mapping[str, str], Sequence[str]]",
}
RETURNS = {"picture": "np.ndarray", "insert": "np.ndarray", "assemble": "np.ndarray",
           "import": "np.ndarray", "separate": "Tuple[Optional[np.ndarray], ...]",
           "export": "bytes"}
PICTURES = {"img": "np.ndarray", "source": "np.ndarray", "target": "np.ndarray",
            "b": "Optional[np.ndarray]", "g": "Optional[np.ndarray]",
            "r": "Optional[np.ndarray]", "a": "Optional[np.ndarray]", "data": "bytes"}


def annotation(operation, name: str, default, dask: bool) -> str:
    arguments = {a.name: a for a in operation.arguments}
    if name in arguments:
        argument = arguments[name]
        if name == "mask":
            return "Any"
        kind = TYPES[argument.type]
        if argument.choices:
            kind = "Literal[" + ", ".join(repr(c) for c in argument.choices) + "]"
        if argument.type == "int" and isinstance(argument.default, str):
            kind = f"Union[int, Literal[{argument.default!r}]]"
        return f"Optional[{kind}]" if default is None else kind
    if name == "out":
        return ("Optional[Sequence[Optional[np.ndarray]]]" if operation.kind == "separate"
                else "Optional[np.ndarray]")
    if name == "whole_limit":
        return "int"
    if name == "threads":
        return "Optional[int]"
    kind = PICTURES[name]
    if dask and kind.endswith("np.ndarray") and name != "source":
        kind = kind.replace("np.ndarray", "Picture")
    return kind


def stub(operation, function, dask: bool) -> str:
    lines = [f"def {operation.name}("]
    star = False
    for p in inspect.signature(function).parameters.values():
        if p.kind == p.KEYWORD_ONLY and not star:
            lines.append("    *,")
            star = True
        text = f"    {p.name}: {annotation(operation, p.name, p.default, dask)}"
        if p.default is not p.empty:
            text += " = ..."
        lines.append(text + ",")
    returns = RETURNS[operation.kind]
    if dask:
        returns = returns.replace("np.ndarray", "da.Array")
    lines.append(f") -> {returns}: ...")
    return "\n".join(lines)


def encode_stub() -> str:
    """encode's stub: its writing options are the registry's file options."""
    options = {o["name"]: o for o in effects._core.file_options()["writing"]}
    lines = ["def encode(", "    img: np.ndarray,", "    format: str = ...,", "    *,"]
    for p in inspect.signature(effects.encode).parameters.values():
        if p.name in options:
            o = options[p.name]
            kind = TYPES[o["type"]]
            if o["choices"]:
                kind = "Literal[" + ", ".join(repr(c) for c in o["choices"]) + "]"
            kind = f"Optional[{kind}]" if p.default is None else kind
            lines.append(f"    {p.name}: {kind} = ...,")
    lines += ["    alpha: bool = ...,",
              "    metadata: Union[ImageInfo, Mapping[str, Any], None] = ...,", ") -> bytes: ..."]
    return "\n".join(lines)


def stubs(dask: bool) -> str:
    module = ed if dask else effects
    found = [stub(op, getattr(module, op.name), dask) for op in effects.operations()
             if hasattr(module, op.name)]
    if not dask and hasattr(effects, "encode"):
        found.append(encode_stub())
    return "\n".join(found)


def describe(argument) -> str:
    if argument.required:
        value = "required"
    elif argument.default is None:
        value = "None"
    else:
        value = repr(argument.default)
    if argument.choices:
        value += "; " + " / ".join(argument.choices)
    elif argument.type in ("int", "real", "size", "per-channel-int"):
        value += f"; {argument.min}..{argument.max}"
    return f"`{argument.name}` ({value})"


def table() -> str:
    lines = ["| function | what it does | by position | keywords (default; range or choices) |",
             "|---|---|---|---|"]
    for op in effects.operations():
        shown = [a for a in op.arguments
                 if a.name not in ("mask", "positive_pixel", "negative_pixel")]
        positional = ", ".join(describe(a) for a in shown if a.positional) or "—"
        keywords = ", ".join(describe(a) for a in shown if not a.positional) or "—"
        headline = op.summary.split(". ")[0].rstrip(".") + "."
        lines.append(f"| `{op.name}` | {headline} | {positional} | {keywords} |")
    return "\n".join(lines)


def replaced(text: str, begin: str, end: str, body: str, path: pathlib.Path) -> str:
    try:
        head, rest = text.split(begin + "\n", 1)
        _, tail = rest.split(end, 1)
    except ValueError:
        sys.exit(f"generate_stubs: {path} lacks the lines {begin!r} ... {end!r}")
    return head + begin + "\n" + body + "\n" + end + tail


def main(argv: list[str]) -> int:
    check = "--check" in argv
    targets = [
        (ROOT / "python/effects/__init__.pyi", BEGIN, END, stubs(False)),
        (ROOT / "python/effects/dask/__init__.pyi", BEGIN, END, stubs(True)),
        (ROOT / "docs/python.md", MD_BEGIN, MD_END, table()),
    ]
    stale = []
    for path, begin, end, body in targets:
        old = path.read_text()
        new = replaced(old, begin, end, body, path)
        if new == old:
            continue
        if check:
            stale.append(str(path.relative_to(ROOT)))
        else:
            temporary = path.with_suffix(path.suffix + ".tmp")
            temporary.write_text(new)
            temporary.replace(path)
    if stale:
        print(f"generate_stubs: {', '.join(stale)} not as the operation registry says: run "
              "make docs", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
