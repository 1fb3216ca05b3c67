"""The column forms' overloads in the modules' stubs, written from the module descriptions.

    python tools/gen_column_stubs.py [--check]

A column form's row (`each = "<function>"`) and its single function's element type (`typed`)
decide its overloads; the same sixteen stand for every form, in the one order that keeps a
list a list where an engine's stubs are missing (src/quenfold/__init__.pyi says why).  Each
form's stub (src/quenfold/<Module>.pyi) holds them in its `if TYPE_CHECKING:` block, which
this writes; --check writes nothing and exits 1 where a stub differs from what it would write.
"""

import pathlib
import sys

import gen_module_table as table

ROOT = pathlib.Path(__file__).resolve().parent.parent
STUBS = ROOT / "src" / "quenfold"
FIRST_LINE = "    # The overloads below are written by tools/gen_column_stubs.py.\n"

# By element type: the value's Python type, and pyarrow-stubs' scalar and array of it.
ELEMENTS = {
    "float64": ("float", "pa.DoubleScalar", "pa.DoubleArray"),
    "int32": ("int", "pa.Int32Scalar", "pa.Int32Array"),
    "bool": ("bool", "pa.BooleanScalar", "pa.BooleanArray"),
}

# (texts, strict, typed, result, whether mypy flags an overlap that the earlier ones settle)
OVERLOADS = [
    ("Buffer", "bool = True", "bool = False", "TypedColumn[{v}]", False),
    ("_Listed[str | None]", "Literal[True] = True", "Literal[False] = False", "list[{v}]", False),
    ("_Listed[object]", "Literal[False]", "Literal[False] = False", "list[{v} | None]", False),
    ("_Listed[object]", "bool = True", "Literal[True]", "TypedColumn[{v}]", False),
    ("_Listed[str | None]", "bool", "Literal[False] = False", "list[{v} | None]", True),
    ("_Listed[str | None]", "bool = True", "bool", "list[{v} | None] | TypedColumn[{v}]", True),
    ("pd.Series[Any]", "bool = True", "bool = False", "pd.Series[{v}]", False),
    ("pl.Series", "bool = True", "bool = False", "pl.Series", True),
    ("pa.ChunkedArray[Any]", "bool = True", "bool = False", "pa.ChunkedArray[{scalar}]", True),
    ("pa.Array[Any]", "bool = True", "bool = False", "{array}", False),
    ("_ArrowTexts", "bool = True", "bool = False", "TypedColumn[{v}]", False),
    ("Iterable[str | None]", "Literal[True] = True", "Literal[False] = False", "list[{v}]", False),
    ("Iterable[object]", "Literal[False]", "Literal[False] = False", "list[{v} | None]", False),
    ("Iterable[object]", "bool = True", "Literal[True]", "TypedColumn[{v}]", False),
    ("Iterable[str | None]", "bool", "Literal[False] = False", "list[{v} | None]", False),
    ("Iterable[str | None]", "bool = True", "bool", "list[{v} | None] | TypedColumn[{v}]", False),
]


def overloads(name, element):
    """The overloads of column form `name` of `element` values, as the stub holds them."""
    value, scalar, array = ELEMENTS[element]
    lines = [FIRST_LINE]
    for texts, strict, typed, result, overlap in OVERLOADS:
        result = result.format(v=value, scalar=scalar, array=array)
        ignore = "  # type: ignore[overload-overlap]" if overlap else ""
        lines += ["    @overload\n", f"    def {name}({ignore}\n",
                  f"        texts: {texts}, *, strict: {strict}, typed: {typed}\n",
                  f"    ) -> {result}: ...\n"]
    return "".join(lines)


def column_forms(description):
    """[(form, element type)] of a module description, in its order."""
    source = str(description)
    _, _, _, rows, _ = table.read_rows(source, table.read_description(source))
    return [(row["name"], rows[row["single"]]["typed"]) for row in rows
            if row["single"] is not None]


def written(stub, forms):
    """The stub's text with each form's `if TYPE_CHECKING:` block written anew."""
    for name, element in forms:
        first = stub.index(f"    @overload\n    def {name}(")
        start = stub.rindex("if TYPE_CHECKING:\n", 0, first) + len("if TYPE_CHECKING:\n")
        end = stub.index("else:\n", first)
        stub = stub[:start] + overloads(name, element) + stub[end:]
    return stub


def main(check):
    stale = []
    for description in sorted((ROOT / "modules").glob("*/*.toml")):
        forms = column_forms(description)
        if not forms:
            continue
        path = STUBS / f"{description.stem}.pyi"
        text = path.read_text("utf-8")
        new = written(text, forms)
        if new != text:
            stale.append(path)
            if not check:
                path.write_text(new, "utf-8")
    for path in stale:
        print(f"{path.relative_to(ROOT)}: {'differs from' if check else 'written from'} "
              "its description")
    return 1 if check and stale else 0


if __name__ == "__main__":
    sys.exit(main("--check" in sys.argv[1:]))
