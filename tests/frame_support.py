"""Helpers shared by the frame tests: the exported functions as the module
descriptions declare them, and a runner for checks that need a fresh
interpreter."""

import importlib.util
import json
import pathlib
import subprocess
import sys
import textwrap
from typing import NamedTuple

# The module descriptions the libraries are generated from, and the generator,
# whose reading of them the tests share (it derives what a column form's row
# leaves out); the tree and the sdist both hold them beside tests/.
DESCRIPTIONS = pathlib.Path(__file__).resolve().parent.parent / "modules"
GENERATOR = DESCRIPTIONS.parent / "tools" / "gen_module_table.py"


def _load_generator():
    spec = importlib.util.spec_from_file_location("gen_module_table", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


generator = _load_generator()


class Exported(NamedTuple):
    module: str
    name: str
    params: tuple  # the positional parameters
    kinds: tuple  # "str", "int32" or "object", per positional parameter
    definition: int
    statements: tuple
    keywords: tuple  # the keyword-only parameters, as (name, default)
    each: str | None  # for a column form, the name of its single function


def _rows(path):
    module, _, _, rows, _ = generator.read_rows(str(path), generator.read_description(str(path)))
    exported = []
    for row in rows:
        positional = [p for p in row["params"] if p[3] is None]
        exported.append(Exported(
            "quenfold." + module, row["name"], tuple(p[0] for p in positional),
            tuple(p[2] for p in positional), row["definition"], tuple(row["statements"]),
            tuple((p[0], p[3] == "True") for p in row["params"] if p[3] is not None),
            None if row["single"] is None else rows[row["single"]]["name"]))
    return "quenfold." + module, exported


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
