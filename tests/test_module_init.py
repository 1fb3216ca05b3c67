"""The two modules: their namespaces, import behaviour and failed initialisation."""

import builtins
import re
import subprocess
import sys

import pytest

import quenfold.Glyphwork as g
import quenfold.Transmute as t
from frame_support import GLYPHWORK, OUTCOME, TRANSMUTE, run_fresh

IMPORT_SYSTEM_NAMES = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


@pytest.mark.parametrize("module", [g, t], ids=["Glyphwork", "Transmute"])
def test_module_attributes(module):
    assert module.__builtins__ is builtins
    assert module.__test__ == {}
    assert type(module.__test__) is dict
    assert module.__doc__ is None
    assert not hasattr(module, "__path__")


def test_re_is_bound_in_glyphwork_only():
    assert g.re is re
    assert not hasattr(t, "re")


def test_namespace_order():
    found = run_fresh("""
        import json
        import quenfold.Glyphwork as g, quenfold.Transmute as t
        print(json.dumps([list(vars(g)), list(vars(t))]))
    """)
    own = [[name for name in names if name not in IMPORT_SYSTEM_NAMES] for names in found]
    assert own[0] == ["__builtins__", "re", *(row.name for row in GLYPHWORK), "__test__"]
    assert own[1] == ["__builtins__", *(row.name for row in TRANSMUTE), "__test__"]


def test_re_is_taken_from_sys_modules():
    found = run_fresh("""
        import json, sys, types
        stand_in = sys.modules["re"] = types.ModuleType("re")
        import quenfold.Glyphwork as g
        print(json.dumps(g.re is stand_in))
    """)
    assert found is True


def test_re_is_imported_when_absent():
    found = run_fresh("""
        import json, sys
        earlier = sys.modules.pop("re", None)
        import quenfold.Glyphwork as g
        print(json.dumps(g.re is sys.modules["re"] and g.re is not earlier
                         and g.re.__name__ == "re"))
    """)
    assert found is True


@pytest.mark.parametrize("flags", [["-W", "error"], ["-W", "error::DeprecationWarning"]])
def test_import_under_warnings_as_errors(flags):
    done = subprocess.run([sys.executable, "-P", *flags, "-c",
                           "import quenfold.Glyphwork, quenfold.Transmute"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr


def test_import_issues_no_warning():
    found = run_fresh("""
        import json, warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import quenfold.Transmute, quenfold.Glyphwork
        print(json.dumps([f"{w.category.__name__}: {w.message}" for w in caught]))
    """)
    assert found == []


def test_second_import_returns_the_same_module_without_initialising_again():
    found = run_fresh("""
        import importlib, json, sys
        import quenfold.Glyphwork as first
        test_dict, upper = first.__test__, first.to_upper
        first.re = "kept"
        del first.__test__
        del sys.modules["quenfold.Glyphwork"]
        import quenfold.Glyphwork as second
        print(json.dumps({
            "same": second is first,
            "re": second.re,
            "test_back": hasattr(second, "__test__"),
            "functions_same": second.to_upper is upper,
            "reload_same": importlib.reload(second) is first,
            "test_after_reload": hasattr(second, "__test__"),
        }))
    """)
    assert found == {"same": True, "re": "kept", "test_back": False, "functions_same": True,
                     "reload_same": True, "test_after_reload": False}


def test_reinitialisation_is_refused():
    found = run_fresh(prelude=OUTCOME, code="""
        import importlib.util
        spec = importlib.util.find_spec("quenfold.Glyphwork")
        other = importlib.util.spec_from_file_location("quenfold.Glyphwork", spec.origin)
        first = importlib.util.module_from_spec(spec)
        second = importlib.util.module_from_spec(other)
        spec.loader.exec_module(first)
        upper = first.to_upper
        try:
            other.loader.exec_module(second)
            failure = None
        except Exception as exc:
            failure = outcome(exc)
        print(json.dumps({
            "distinct": first is not second,
            "failure": failure,
            "registered": sys.modules["quenfold.Glyphwork"] is first,
            "first_intact": first.to_upper is upper and first.to_upper("a") == "A",
            "second_empty": not hasattr(second, "to_upper"),
            "again": importlib.util.module_from_spec(other) is first,
        }))
    """)
    assert found == {
        "distinct": True,
        "failure": {"type": "RuntimeError", "entries": [],
                    "message": "Module 'Glyphwork' has already been imported. "
                               "Re-initialisation is not supported."},
        "registered": True, "first_intact": True, "second_empty": True, "again": True,
    }


def test_loaded_under_another_name_registers_the_qualified_name():
    found = run_fresh("""
        import importlib.util, json, sys
        origin = importlib.util.find_spec("quenfold.Glyphwork").origin
        spec = importlib.util.spec_from_file_location("Glyphwork", origin)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        print(json.dumps([module.__name__, sys.modules["quenfold.Glyphwork"] is module,
                          importlib.import_module("quenfold.Glyphwork") is module]))
    """)
    assert found == ["Glyphwork", True, True]


def test_an_existing_qualified_entry_is_kept():
    found = run_fresh("""
        import importlib.util, json, sys
        origin = importlib.util.find_spec("quenfold.Glyphwork").origin
        sys.modules["quenfold.Glyphwork"] = marker = object()
        spec = importlib.util.spec_from_file_location("Glyphwork", origin)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        print(json.dumps(sys.modules["quenfold.Glyphwork"] is marker))
    """)
    assert found is True


def test_create_step_copies_the_spec():
    # The create step alone, through the module definition, with specs that
    # lack attributes or hold None; no module of the library is initialised.
    found = run_fresh("""
        import ctypes, importlib.util, json, types
        library = ctypes.PyDLL(importlib.util.find_spec("quenfold.Glyphwork").origin)
        library.PyInit_Glyphwork.restype = ctypes.c_void_p
        definition = library.PyInit_Glyphwork()
        from_spec = ctypes.pythonapi.PyModule_FromDefAndSpec2
        from_spec.restype = ctypes.py_object
        from_spec.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]

        class Spec(types.SimpleNamespace):
            pass

        def created(spec):
            try:
                module = from_spec(definition, spec, 1013)
            except Exception as exc:
                return f"{type(exc).__name__}: {exc}"
            names = ("__name__", "__file__", "__loader__", "__package__", "__path__")
            return {name: repr(vars(module).get(name, "absent")) for name in names}

        class RaisingParent(Spec):
            @property
            def parent(self):
                raise ValueError("no parent")

        class MissingLoader(Spec):
            @property
            def loader(self):
                raise AttributeError("loader")

        print(json.dumps({
            "bare": created(Spec(name="a")),
            "none": created(Spec(name="b", loader=None, origin=None, parent=None,
                                 submodule_search_locations=None)),
            "full": created(Spec(name="c", loader="L", origin="O", parent="P",
                                 submodule_search_locations=["here"])),
            "raising": created(RaisingParent(name="d", origin="O")),
            "missing": created(MissingLoader(name="e", origin="O")),
            "initialised": "quenfold.Glyphwork" in sys.modules,
        }))
    """, prelude="import sys\n")
    assert found["bare"] == {"__name__": "'a'", "__file__": "'absent'", "__loader__": "None",
                             "__package__": "None", "__path__": "'absent'"}
    assert found["none"] == {"__name__": "'b'", "__file__": "None", "__loader__": "None",
                             "__package__": "None", "__path__": "'absent'"}
    assert found["full"] == {"__name__": "'c'", "__file__": "'O'", "__loader__": "'L'",
                             "__package__": "'P'", "__path__": "['here']"}
    assert found["raising"] == "ValueError: no parent"
    assert found["missing"] == {"__name__": "'e'", "__file__": "'O'", "__loader__": "None",
                                "__package__": "None", "__path__": "'absent'"}
    assert found["initialised"] is False


def test_main_module_flag():
    found = run_fresh("""
        import ctypes, importlib.util, json
        origin = importlib.util.find_spec("quenfold.Glyphwork").origin
        flag = ctypes.c_int32.in_dll(ctypes.CDLL(origin), "quenfold_main_module")
        was = flag.value
        flag.value = 1
        import quenfold.Glyphwork as g
        print(json.dumps([was, g.__name__, g.to_upper.__module__, g.to_upper("a")]))
    """)
    assert found == [0, "__main__", "quenfold.Glyphwork", "A"]


def test_second_interpreter_is_refused():
    found = run_fresh("""
        import json
        import quenfold.Glyphwork
        try:
            import _interpreters
        except ImportError:
            print(json.dumps(None))
            raise SystemExit
        other = _interpreters.create("legacy")
        failure = _interpreters.run_string(other, "import quenfold.Glyphwork")
        print(json.dumps([failure.type.__name__, failure.msg]))
    """)
    if found is None:
        pytest.skip("no subinterpreters in this build")
    assert found == ["ImportError", "Interpreter change detected - this module can only be "
                                    "loaded into one interpreter per process."]


# Initialisation failures, each in a fresh interpreter: break something, import,
# undo it, and import again.
FAILURES = {
    "zlib-blocked": ("sys.modules['zlib'] = None", "del sys.modules['zlib']"),
    "zlib-without-decompress": ("import types; sys.modules['zlib'] = types.ModuleType('zlib')",
                                "del sys.modules['zlib']"),
    "re-blocked": ("sys.modules['re'] = None", "del sys.modules['re']"),
    "registry-type-not-a-type": (
        "import types; registry = sys.modules['_quenfold_shared'] = "
        "types.ModuleType('_quenfold_shared'); registry.quenfold_function = 1",
        "del sys.modules['_quenfold_shared']"),
    "registry-type-wrong-size": (
        "import types; registry = sys.modules['_quenfold_shared'] = "
        "types.ModuleType('_quenfold_shared'); "
        "registry.quenfold_function = type('quenfold_function', (), {})",
        "del registry.quenfold_function"),
    "registry-metatype-not-a-type": (
        "import types; registry = sys.modules['_quenfold_shared'] = "
        "types.ModuleType('_quenfold_shared'); registry.quenfold_function_meta = 'x'",
        "del registry.quenfold_function_meta"),
}


def failed_import(name, breaking, mending):
    return run_fresh(prelude=OUTCOME, code=f"""
        {breaking}
        failure = import_outcome("{name}")
        in_sys_modules = "{name}" in sys.modules
        {mending}
        import {name} as module
        print(json.dumps({{"failure": failure, "left_in_sys_modules": in_sys_modules,
                          "works_after": module.{'to_upper' if 'Glyph' in name else
                                                 'transmute_int'}.__name__}}))
    """)


@pytest.mark.parametrize("module", ["quenfold.Glyphwork", "quenfold.Transmute"])
@pytest.mark.parametrize("case", ["zlib-blocked", "zlib-without-decompress"])
def test_without_zlib(module, case):
    found = failed_import(module, *FAILURES[case])
    failure = found["failure"]
    assert failure["type"] == "ImportError"
    assert failure["message"].startswith(
        "Failed to import 'zlib.decompress' - cannot initialise module strings.")
    assert "QUENFOLD_COMPRESS_STRINGS=1" in failure["message"]
    assert failure["entries"] == []
    assert not found["left_in_sys_modules"]
    assert found["works_after"]


def test_without_re():
    found = failed_import("quenfold.Glyphwork", *FAILURES["re-blocked"])
    failure = found["failure"]
    assert failure["type"] == "ModuleNotFoundError"
    assert failure["message"] == "import of re halted; None in sys.modules"
    assert failure["entries"] == [["init quenfold.Glyphwork", 3]]
    assert not found["left_in_sys_modules"]
    assert found["works_after"] == "to_upper"


@pytest.mark.parametrize("module", ["quenfold.Glyphwork", "quenfold.Transmute"])
@pytest.mark.parametrize("case, type_name, says", [
    ("registry-type-not-a-type", "quenfold_function", "is not a type object"),
    ("registry-type-wrong-size", "quenfold_function", "has the wrong size; rebuild the module"),
    ("registry-metatype-not-a-type", "quenfold_function_meta", "is not a type object"),
])
def test_bad_registry_entry(module, case, type_name, says):
    found = failed_import(module, *FAILURES[case])
    failure = found["failure"]
    assert failure["type"] == "TypeError"
    assert f"'{type_name}'" in failure["message"] and says in failure["message"]
    assert failure["entries"] == [[f"init {module}", 1]]
    assert not found["left_in_sys_modules"]
    assert found["works_after"]
