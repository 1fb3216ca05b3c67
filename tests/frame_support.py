"""Helpers shared by the frame tests: the exported functions as the module
descriptions declare them, and a runner for checks that need a fresh
interpreter."""

import importlib.util
import json
import pathlib
import subprocess
import sys
import textwrap
import tomllib
from typing import NamedTuple

# The module descriptions the libraries are generated from; the tree and the
# sdist both hold them beside tests/.
DESCRIPTIONS = pathlib.Path(__file__).resolve().parent.parent / "modules"
# The generator of the tables, whose COLUMN_PARAMS are a column form's parameters.
_GENERATOR_PATH = DESCRIPTIONS.parent / "tools" / "gen_module_table.py"
_spec = importlib.util.spec_from_file_location("gen_module_table", _GENERATOR_PATH)
GENERATOR = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(GENERATOR)


class Exported(NamedTuple):
    module: str
    name: str
    params: tuple  # the positional parameters
    kinds: tuple  # "str", "int32" or "object", per positional parameter
    definition: int
    statements: tuple
    keywords: tuple = ()  # the keyword-only parameters, as (name, default)
    each: str | None = None  # a column form's single function


def _statement_line(item):
    # A statement is a bare line or {name = line}.
    if isinstance(item, dict):
        (line,) = item.values()
        return line
    return item


def _rows(path):
    with open(path, "rb") as f:
        description = tomllib.load(f)
    module = "quenfold." + description["module"]
    rows = []
    for fn in description["function"]:
        # A parameter is `name` (kind str) or `name:kind`; after a "*" come the
        # keyword-only ones, `name:kind=default`.  A column form's are derived.
        written = GENERATOR.COLUMN_PARAMS if "each" in fn else fn["params"]
        star = written.index("*") if "*" in written else len(written)
        params = [(p.split(":") + ["str"])[:2] for p in written[:star]]
        keywords = tuple((p.split(":")[0], p.split("=")[1] == "True") for p in written[star + 1:])
        rows.append(Exported(module, fn["name"], tuple(name for name, _ in params),
                             tuple(kind for _, kind in params), fn["definition"],
                             tuple(map(_statement_line, fn["statements"])), keywords,
                             fn.get("each")))
    return module, rows


# Every module the tree describes, by its qualified name: the rows in source order.
MODULES = dict(map(_rows, sorted(DESCRIPTIONS.glob("*/*.toml"))))
GLYPHWORK = MODULES["quenfold.Glyphwork"]
TRANSMUTE = MODULES["quenfold.Transmute"]

ALL_EXPORTED = [row for rows in MODULES.values() for row in rows]
EXPORTED = {(row.module, row.name): row for row in ALL_EXPORTED}


def function_of(row):
    module = __import__(row.module, fromlist=["_"])
    return getattr(module, row.name)


def run_fresh(code, *, prelude="", cwd=None, timeout=120):
    """Runs `prelude` and `code` in a new interpreter (source tree kept off
    sys.path) and returns what it printed last, decoded from JSON."""
    script = prelude + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-P", "-c", script], cwd=cwd,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, f"status {done.returncode}:\n{done.stderr[-6000:]}"
    return json.loads(done.stdout.splitlines()[-1])


# Prepended to fresh-interpreter scripts: what a failed import left behind.
OUTCOME = """
import json, sys, traceback

def outcome(exc):
    entries = [(frame.f_code.co_name, line)
               for frame, line in traceback.walk_tb(exc.__traceback__)
               if frame.f_code.co_filename.startswith("quenfold/")]
    return {"type": type(exc).__name__, "message": str(exc), "entries": entries}

def import_outcome(name):
    try:
        __import__(name)
    except Exception as exc:
        return outcome(exc)
    return None
"""
