"""Second interpreters: each module stays with the first interpreter that
loaded it, and a refused import leaves that interpreter's module working.

Each scenario runs in a fresh process, since the modules' state is process-wide.
"""

import pathlib

import pytest

from frame_support import run_fresh

MODULES = ("quenfold.Glyphwork", "quenfold.Transmute")
CHANGE_DETECTED = ("Interpreter change detected - this module can only be loaded into one "
                   "interpreter per process.")

PRELUDE = f"""
import json, sys
sys.path.append({str(pathlib.Path(__file__).parent)!r})
import reference_model as model
try:
    import _interpreters
except ImportError:
    print(json.dumps({{"skip": "this interpreter has no _interpreters module"}}))
    raise SystemExit(0)


def failure(interp, code):
    # None when the code ran, else (exception type name, message).
    raised = _interpreters.run_string(interp, code)
    return None if raised is None else [raised.type.__name__, raised.msg]


def works(name):
    # The problems of the main interpreter's module: every main path of its
    # functions against the model, and its identity in sys.modules.
    import importlib
    module = importlib.import_module(name)
    wrong = []
    for fn in model.FUNCTIONS:
        if fn.module == name:
            wrong += model.mismatches(fn, model.main_cases(fn), getattr(module, fn.name))
    if sys.modules[name] is not module:
        wrong.append("the module object changed")
    return wrong
"""


def run(code):
    result = run_fresh(code, prelude=PRELUDE, timeout=300)
    if isinstance(result, dict) and "skip" in result:
        pytest.skip(result["skip"])
    return result


@pytest.mark.parametrize("name", MODULES)
def test_an_interpreter_sharing_the_gil_is_refused_by_the_create_step(name):
    result = run(f"""
        import {name}
        before = works({name!r})
        # 'legacy' shares the main interpreter's GIL and checks no extension's
        # support for several interpreters, so the module's own create step runs.
        other = _interpreters.create(_interpreters.new_config("legacy"))
        refused = failure(other, "import {name}")
        again = failure(other, "import {name}")
        present = failure(other, "import sys; assert {name!r} not in sys.modules")
        _interpreters.destroy(other)
        print(json.dumps([before, refused, again, present, works({name!r})]))
    """)
    before, refused, again, present, after = result
    assert before == []
    assert refused == again == ["ImportError", CHANGE_DETECTED]
    assert present is None
    assert after == []


@pytest.mark.parametrize("name", MODULES)
def test_an_isolated_interpreter_is_refused_by_the_import_system(name):
    """With its own GIL a second interpreter accepts only modules that declare
    support for that; these declare nothing, so the import system refuses them
    before the module's create step runs (the message is the import system's)."""
    result = run(f"""
        import {name}
        isolated = _interpreters.create()  # own GIL, extensions checked
        refused = failure(isolated, "import {name}")
        _interpreters.destroy(isolated)
        # The refusal left the module's state alone: a legacy interpreter still
        # meets the create step's own check, and the main module still works.
        legacy = _interpreters.create(_interpreters.new_config("legacy"))
        then = failure(legacy, "import {name}")
        _interpreters.destroy(legacy)
        print(json.dumps([refused, then, works({name!r})]))
    """)
    refused, then, after = result
    assert refused == ["ImportError",
                       f"module {name} does not support loading in subinterpreters"]
    assert then == ["ImportError", CHANGE_DETECTED]
    assert after == []


def test_the_first_interpreter_to_load_a_module_keeps_it():
    """A second interpreter that imports first owns the module; the main
    interpreter is then refused, and the other module stays free for it."""
    result = run("""
        other = _interpreters.create(_interpreters.new_config("legacy"))
        there = failure(other, "import quenfold.Glyphwork as g; assert g.to_upper('a') == 'A'")
        try:
            import quenfold.Glyphwork
            here = None
        except ImportError as exc:
            here = [type(exc).__name__, str(exc)]
        still = failure(other, "import quenfold.Glyphwork as g; assert g.trim(' a ') == 'a'")
        _interpreters.destroy(other)
        print(json.dumps([there, here, still, works("quenfold.Transmute")]))
    """)
    there, here, still, transmute = result
    assert there is None and still is None
    assert here == ["ImportError", CHANGE_DETECTED]
    assert transmute == []

