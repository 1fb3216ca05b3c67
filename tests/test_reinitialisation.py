"""The modules in a program that embeds the interpreter and restarts it:
after Py_FinalizeEx() and a new Py_Initialize() in the same process, an import
initialises the module afresh, and every function works as in a plain
interpreter, tracebacks included.

The program (tests/embedding/restart.cpp) is built with g++ against the
interpreter's shared library; where the interpreter has none, the tests skip.
In the sanitizer run it inherits the preloaded sanitizer runtimes.
"""

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from native_build import embedding_flags, gxx, tool_env

import quenfold
from frame_support import run_fresh

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM_SOURCE = HERE / "embedding" / "restart.cpp"
# Where the installed package is: the embedded interpreter imports it from there.
INSTALLED = pathlib.Path(quenfold.__file__).resolve().parent.parent
MODULES = ("quenfold.Glyphwork", "quenfold.Transmute")


@pytest.fixture(scope="module")
def restart_program(tmp_path_factory):
    """The embedding program, built against this interpreter's shared library."""
    linked = embedding_flags()
    compiler = gxx("the embedding program")
    program = tmp_path_factory.mktemp("embedding") / "restart"
    command = [compiler, "-std=c++20", "-Wall", "-Wextra", "-Werror", str(PROGRAM_SOURCE),
               *linked, "-o", str(program)]
    built = subprocess.run(command, capture_output=True, text=True, env=tool_env())
    assert built.returncode == 0, f"{' '.join(command)}\n{built.stderr}"
    return program


# One round: imports the modules in the given order, calls every main path of
# every function, and prints one JSON line with the outcomes (result, or
# exception type, message and the modules' traceback entries), the calls
# whose outcome differs from the plain-Python model, and what the module
# objects hold.
ROUND = """
import importlib, json, sys, traceback
sys.path.insert(0, {tests!r})
modules = [importlib.import_module(name) for name in {order!r}]
import reference_model as model

def entries(exc):
    return [[frame.f_code.co_name, line] for frame, line in traceback.walk_tb(exc.__traceback__)
            if frame.f_code.co_filename.startswith("quenfold/")]

outcomes, problems = [], []
for fn in model.FUNCTIONS:
    function = getattr(sys.modules[fn.module], fn.name)
    for args, kwargs in model.main_cases(fn):
        label = f"{{fn.name}}({{model.case_label(args, kwargs)}})"
        try:
            got = ("ok", function(*args, **kwargs))
            outcomes.append([label, "returned", repr(got[1])])
        except Exception as exc:
            got = model.raised(exc)
            outcomes.append([label, type(exc).__name__, str(exc), entries(exc)])
        want = model.outcome(lambda: model.call_model(fn, args, kwargs))
        if not model.same_outcome(got, want):
            problems.append(f"{{label}} {{model.show(got)}}, expected {{model.show(want)}}")

registry = sys.modules.get("_quenfold_shared")
held = {{
    module.__name__: {{
        "names": sorted(vars(module)),
        "own_globals": all(getattr(module, fn.name).__globals__ is vars(module)
                           for fn in model.FUNCTIONS if fn.module == module.__name__),
        "registry_type": all(type(getattr(module, fn.name)) is getattr(registry, "quenfold_function", None)
                             for fn in model.FUNCTIONS if fn.module == module.__name__),
        "registered": sys.modules[module.__name__] is module,
    }} for module in modules
}}
held["re"] = getattr(sys.modules["quenfold.Glyphwork"], "re", None) is sys.modules["re"]
print(json.dumps({{"outcomes": outcomes, "problems": problems, "held": held}}))
"""


def round_script(tmp_path, order):
    script = tmp_path / "round.py"
    script.write_text(textwrap.dedent(ROUND.format(tests=str(HERE), order=list(order))))
    return script


def env_for_embedding():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(INSTALLED), env.get("PYTHONPATH", "")]).rstrip(
        os.pathsep)
    return env


@pytest.mark.parametrize("order", [MODULES, MODULES[::-1]], ids=["Glyphwork-first",
                                                                 "Transmute-first"])
def test_every_function_works_after_the_interpreter_restarts(restart_program, tmp_path, order):
    script = round_script(tmp_path, order)
    plain = subprocess.run([sys.executable, "-P", str(script)], capture_output=True, text=True,
                           cwd=tmp_path, timeout=300)
    assert plain.returncode == 0, plain.stderr
    expected = json.loads(plain.stdout.splitlines()[-1])
    assert expected["problems"] == []

    rounds = 3  # the first start and two restarts
    done = subprocess.run([str(restart_program), str(script), str(rounds)], capture_output=True,
                          text=True, cwd=tmp_path, env=env_for_embedding(), timeout=300)
    assert done.returncode == 0, f"exit status {done.returncode}\n{done.stderr[-6000:]}"
    reports = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    assert len(reports) == rounds
    for number, report in enumerate(reports, 1):
        assert report["problems"] == [], f"round {number}"
        assert report["outcomes"] == expected["outcomes"], f"round {number}"
        assert report["held"] == expected["held"], f"round {number}"


def test_import_is_refused_when_py_at_exit_is_full():
    """Without a place in Py_AtExit the module could not learn that its
    runtime ended; the import fails then, instead of a later runtime meeting
    a dead module."""
    filled, outcomes = run_fresh("""
        import ctypes, json
        at_exit = ctypes.pythonapi.Py_AtExit
        at_exit.argtypes = [ctypes.c_void_p]
        harmless = ctypes.cast(ctypes.CDLL(None).getpid, ctypes.c_void_p)  # runs after the end
        filled = 0
        while at_exit(harmless) == 0:
            filled += 1
        outcomes = []
        for attempt in range(2):
            try:
                import quenfold.Glyphwork
                outcomes.append("imported")
            except ImportError as exc:
                outcomes.append(str(exc))
        print(json.dumps([filled, outcomes]))
    """)
    assert 0 < filled <= 32
    assert outcomes == ["module 'quenfold.Glyphwork' cannot be loaded: its state must be "
                        "forgotten when the runtime is finalised, and Py_AtExit takes no more "
                        "functions"] * 2
