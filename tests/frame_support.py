"""Helpers shared by the frame tests: the exported functions as the modules
declare them, and a runner for checks that need a fresh interpreter."""

import json
import subprocess
import sys
import textwrap
from typing import NamedTuple


class Exported(NamedTuple):
    module: str
    name: str
    params: tuple
    definition: int
    statements: tuple


def _rows(module, rows):
    return [Exported(module, name, tuple(params.split()), definition, tuple(statements))
            for name, params, definition, statements in rows]


def _span(first, last):
    return tuple(range(first, last + 1))


GLYPHWORK = _rows("quenfold.Glyphwork", [
    ("to_upper", "string", 4, (5,)),
    ("to_lower", "string", 6, (7,)),
    ("trim", "string", 8, (9,)),
    ("trim_left", "string", 10, (11,)),
    ("trim_right", "string", 12, (13,)),
    ("trim_copy", "string", 14, (15,)),
    ("find_first", "s sub", 16, _span(17, 21)),
    ("find_last", "s sub", 22, _span(23, 27)),
    ("find_nth", "s sub n", 28, (29,) + _span(31, 39)),
    ("replace_all", "s old new", 40, (41,)),
    ("replace_first", "s old new", 42, _span(43, 46)),
    ("replace_last", "s old new", 47, _span(48, 51)),
    ("erase_all", "s sub", 52, (53,)),
    ("starts_with", "s prefix", 54, _span(55, 57)),
    ("ends_with", "s suffix", 58, _span(59, 61)),
    ("equals", "str1 str2", 62, (63,)),
    ("is_num", "string", 64, _span(65, 69)),
    ("icequals", "str1 str2", 70, (71, 72)),
    ("is_alpha", "string", 73, (74,)),
    ("is_punct", "string", 75, (76,)),
    ("is_any_of", "s1 s2", 77, _span(79, 82)),
    ("to_upper_copy", "string", 83, (84,)),
])

TRANSMUTE = _rows("quenfold.Transmute", [
    ("transmute_int", "string", 4, (5,)),
    ("transmute_double", "string", 6, (7,)),
    ("transmute_string", "num", 8, _span(9, 11)),
    ("transmute_bool", "string", 12, _span(13, 18)),
])

ALL_EXPORTED = GLYPHWORK + TRANSMUTE


def function_of(row):
    module = __import__(row.module, fromlist=["_"])
    return getattr(module, row.name)


def run_fresh(code, *, prelude="", cwd=None):
    """Runs `prelude` and `code` in a new interpreter (source tree kept off
    sys.path) and returns what it printed last, decoded from JSON."""
    script = prelude + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-P", "-c", script], cwd=cwd,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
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
