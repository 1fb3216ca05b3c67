"""The two modules: their namespaces, import behaviour and failed initialisation."""

import builtins
import ctypes
import importlib.metadata
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from native_build import tool_env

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
    # The typed column type, one for both modules, is bound after the functions; no
    # module __getattr__, which would keep the interpreter from specialising the
    # lookup of a module's functions.
    assert own[0] == ["__builtins__", "re", *(row.name for row in GLYPHWORK), "TypedColumn",
                      "__test__"]
    assert own[1] == ["__builtins__", *(row.name for row in TRANSMUTE), "TypedColumn", "__test__"]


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


# Each library's main-module flag, by the module it belongs to.
MAIN_MODULE_FLAGS = {"quenfold.Glyphwork": "quenfold_glyphwork_main_module",
                     "quenfold.Transmute": "quenfold_transmute_main_module"}


@pytest.mark.parametrize("module", list(MAIN_MODULE_FLAGS))
def test_each_library_exports_its_entry_point_and_its_flag(module):
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm (binutils) here")
    origin = importlib.util.find_spec(module).origin
    listed = subprocess.run([nm, "-D", "--defined-only", origin], capture_output=True,
                            text=True, check=True, env=tool_env()).stdout
    # AddressSanitizer adds an indicator symbol for each exported variable, by
    # which it detects two libraries defining one name.
    exported = sorted(name for name in (line.split()[-1] for line in listed.splitlines()
                                        if line.strip())
                      if not name.startswith("__odr_asan."))
    short = module.rpartition(".")[2]
    assert exported == sorted([f"PyInit_{short}", MAIN_MODULE_FLAGS[module]])


@pytest.mark.parametrize("dlopen_global", [False, True], ids=["local", "RTLD_GLOBAL"])
@pytest.mark.parametrize("flagged", [(), ("quenfold.Glyphwork",), ("quenfold.Transmute",),
                                     ("quenfold.Glyphwork", "quenfold.Transmute")],
                         ids=["none", "Glyphwork", "Transmute", "both"])
@pytest.mark.parametrize("order", [list(MAIN_MODULE_FLAGS), list(MAIN_MODULE_FLAGS)[::-1]],
                         ids=["Glyphwork-first", "Transmute-first"])
def test_main_module_flag(dlopen_global, flagged, order):
    """Each flag renames its own module only, however the libraries are loaded:
    with RTLD_GLOBAL a library loaded first must not lend the other its flag."""
    found = run_fresh(f"""
        import ctypes, importlib, importlib.util, json, os, sys
        if {dlopen_global}:
            sys.setdlopenflags(os.RTLD_NOW | os.RTLD_GLOBAL)
        flags = {MAIN_MODULE_FLAGS!r}
        before = {{}}
        for name in {order!r}:
            library = ctypes.CDLL(importlib.util.find_spec(name).origin)
            flag = ctypes.c_int32.in_dll(library, flags[name])
            before[name] = flag.value
            if name in {flagged!r}:
                flag.value = 1
            importlib.import_module(name)  # the first is loaded before the second's flag is set
        print(json.dumps({{
            "before": before,
            "names": {{name: sys.modules[name].__name__ for name in flags}},
            "work": [sys.modules["quenfold.Glyphwork"].to_upper("a"),
                     sys.modules["quenfold.Transmute"].transmute_int("7")],
            "function_module": sys.modules["quenfold.Glyphwork"].to_upper.__module__,
        }}))
    """)
    assert found["before"] == {name: 0 for name in MAIN_MODULE_FLAGS}
    assert found["names"] == {name: "__main__" if name in flagged else name
                              for name in MAIN_MODULE_FLAGS}
    assert found["work"] == ["A", 7]
    assert found["function_module"] == "quenfold.Glyphwork"


def test_a_copy_of_a_library_reads_its_own_flag(tmp_path):
    """A second copy of the library (another build, say), loaded after the
    first was loaded globally, still reads and renames by its own flag."""
    origin = pathlib.Path(importlib.util.find_spec("quenfold.Glyphwork").origin)
    copy = tmp_path / origin.name
    shutil.copyfile(origin, copy)
    found = run_fresh(f"""
        import ctypes, importlib.util, json, os, sys
        sys.setdlopenflags(os.RTLD_NOW | os.RTLD_GLOBAL)
        import quenfold.Glyphwork as first
        flag = "{MAIN_MODULE_FLAGS["quenfold.Glyphwork"]}"
        ctypes.c_int32.in_dll(ctypes.CDLL({str(copy)!r}), flag).value = 1
        spec = importlib.util.spec_from_file_location("copy.Glyphwork", {str(copy)!r})
        second = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(second)
        print(json.dumps([first.__name__, second.__name__, second.to_upper("a"),
                          ctypes.c_int32.in_dll(ctypes.CDLL({str(origin)!r}), flag).value]))
    """)
    assert found == ["quenfold.Glyphwork", "__main__", "A", 0]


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


def failed_import(name, breaking, mending, prelude=""):
    return run_fresh(prelude=OUTCOME + prelude, code=f"""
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


# Stand-ins for zlib, each placed before the first import: the failure is
# `planted` where the stand-in raises an exception of its own.
ZLIB_STAND_INS = {
    "blocked": "sys.modules['zlib'] = None",
    "without-decompress": "sys.modules['zlib'] = types.ModuleType('zlib')",
    "lookup-raises": "planted = RuntimeError('lookup'); zlib.__getattr__ = raise_planted",
    "lookup-out-of-memory": "planted = MemoryError(); zlib.__getattr__ = raise_planted",
    "decompress-raises": "planted = ValueError('data'); zlib.decompress = raise_planted",
}


@pytest.mark.parametrize("module", ["quenfold.Glyphwork", "quenfold.Transmute"])
@pytest.mark.parametrize("case", list(ZLIB_STAND_INS))
def test_why_zlib_failed_is_kept(module, case):
    """An unavailable zlib.decompress raises the ImportError that names the
    build setting, from the interpreter's error for the same lookup (as `raise
    ImportError(...) from error` would); a lack of memory, and a failure of
    decompress itself, stay the exception they are."""
    found = run_fresh(f"""
        import importlib, json, sys, types

        def raise_planted(*args):
            raise planted

        def described(exc):
            return exc and [type(exc).__name__, str(exc)]

        planted = None
        zlib = types.ModuleType("zlib")
        sys.modules["zlib"] = zlib
        {ZLIB_STAND_INS[case]}
        try:
            importlib.import_module("zlib").decompress
            lookup_error = None
        except BaseException as exc:
            lookup_error = exc
        try:
            import {module}
        except BaseException as exc:
            failure = exc
        print(json.dumps({{
            "failure": described(failure),
            "is_planted": failure is planted,
            "cause": described(failure.__cause__),
            "cause_is_the_lookups": described(failure.__cause__) == described(lookup_error),
            "cause_is_planted": planted is not None and failure.__cause__ is planted,
            "context_is_cause": failure.__context__ is failure.__cause__,
            "suppress_context": failure.__suppress_context__,
        }}))
    """)
    if case in ("lookup-out-of-memory", "decompress-raises"):
        assert found["is_planted"]
        assert found["cause"] is None
        return
    assert found["failure"][0] == "ImportError"
    assert found["failure"][1].startswith(
        "Failed to import 'zlib.decompress' - cannot initialise module strings.")
    assert found["cause"] is not None
    assert found["cause_is_the_lookups"]
    assert found["cause_is_planted"] == (case == "lookup-raises")
    assert found["context_is_cause"] and found["suppress_context"]


@pytest.mark.parametrize("module", ["quenfold.Glyphwork", "quenfold.Transmute"])
def test_a_lack_of_memory_for_the_string_table_stays_memory_error(module):
    """Allocation #k alone failing, for each k up to the first failure after
    the string table (the first to carry an entry of the initialisation): each
    failure is the MemoryError itself, whichever step, the import of zlib
    included, made the allocation."""
    found = run_fresh(f"""
        import _imp, importlib.util, json, sys, traceback
        import zlib  # imported beforehand, so that its own import is not what fails
        try:
            import _testcapi
        except ImportError:
            print(json.dumps(None))
            raise SystemExit
        spec = importlib.util.find_spec("{module}")
        sys._getframe()  # the frame an exception reaches here is made beforehand
        failures, past_the_table = [], False
        for k in range(5000):
            try:
                _testcapi.set_nomemory(k, k + 1)
                _imp.exec_dynamic(_imp.create_dynamic(spec))
                _testcapi.remove_mem_hooks()
                break
            except BaseException as exc:
                _testcapi.remove_mem_hooks()
                sys.modules.pop("{module}", None)
                if any(frame.f_code.co_name.startswith("init ")
                       for frame, _ in traceback.walk_tb(exc.__traceback__)):
                    past_the_table = True
                    break
                failures.append([type(exc).__name__, str(exc)[:80]])
        print(json.dumps({{"failures": failures, "past_the_table": past_the_table}}))
    """)
    if found is None:
        pytest.skip("this interpreter has no _testcapi")
    assert found["past_the_table"]
    assert len(found["failures"]) > 20
    assert [f for f in found["failures"] if f[0] != "MemoryError"] == []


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


@pytest.mark.parametrize("existing", [False, True], ids=["absent", "present"])
def test_failed_import_under_another_name_takes_back_its_entry(existing):
    """The exec step places the qualified entry before it imports re; when
    that fails, the entry it placed goes (an entry it found stays), and a later
    import initialises the module afresh instead of finding it half built."""
    found = run_fresh(prelude=OUTCOME, code=f"""
        import importlib.util, types
        origin = importlib.util.find_spec("quenfold.Glyphwork").origin
        marker = types.SimpleNamespace()
        if {existing}:
            sys.modules["quenfold.Glyphwork"] = marker
        sys.modules["re"] = None
        spec = importlib.util.spec_from_file_location("x.Glyphwork", origin)
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
            failure = None
        except Exception as exc:
            failure = outcome(exc)
        del sys.modules["re"]
        entry = sys.modules.pop("quenfold.Glyphwork", None)
        left = "nothing" if entry is None else "the marker" if entry is marker else repr(entry)
        import quenfold.Glyphwork as g
        print(json.dumps({{"failure": failure, "left": left,
                          "works": [g.to_upper("a"), g.is_alpha("ab"), g.re.__name__]}}))
    """)
    assert found["failure"] == {"type": "ModuleNotFoundError",
                                "message": "import of re halted; None in sys.modules",
                                "entries": [["init quenfold.Glyphwork", 3]]}
    assert found["left"] == ("the marker" if existing else "nothing")
    assert found["works"] == ["A", True, "re"]


REGISTRY = "_quenfold_shared"
TAG = "quenfold_function_layout"


def capsule_name(capsule):
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    return get_name(capsule).decode()


# The tag this build records (the installed modules are imported above).
OWN_TAG = capsule_name(getattr(sys.modules[REGISTRY], TAG))
FUNCTION_SIZE = type(g.to_upper).__basicsize__

# Makes `capsule(name)`: a capsule of that name, as a build of quenfold makes
# its tag; the names are kept alive for the life of the process.
MAKE_CAPSULE = """
import ctypes
_names = []

def capsule(name):
    new = ctypes.pythonapi.PyCapsule_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    _names.append(ctypes.create_string_buffer(name.encode()))
    return new(ctypes.addressof(_names[-1]), ctypes.addressof(_names[-1]), None)
"""

# Registries planted before the first import: a class of the function objects'
# size, beside a tag that is missing or not this build's.
PLANTED_TAGS = {
    "no-tag": "pass",
    "tag-as-text": f"registry.{TAG} = {OWN_TAG!r}",
    "foreign-capsule": f"import _datetime; registry.{TAG} = _datetime.datetime_CAPI",
    "other-layout": f"registry.{TAG} = capsule({re.sub(r'[0-9]+$', '0', OWN_TAG)!r})",
    "other-version": (f"registry.{TAG} = capsule("
                      f"{OWN_TAG.replace(importlib.metadata.version('quenfold'), '0.0.0')!r})"),
}


@pytest.mark.parametrize("module", ["quenfold.Glyphwork", "quenfold.Transmute"])
@pytest.mark.parametrize("tag", list(PLANTED_TAGS))
def test_a_planted_type_of_the_right_size_is_refused(module, tag):
    slots = (FUNCTION_SIZE - object.__basicsize__) // ctypes.sizeof(ctypes.c_void_p)
    planted = (f"import types; registry = sys.modules['{REGISTRY}'] = types.ModuleType"
               f"('{REGISTRY}'); registry.quenfold_function = type('quenfold_function', (), "
               f"{{'__slots__': tuple(f'f{{i}}' for i in range({slots}))}}); "
               f"assert registry.quenfold_function.__basicsize__ == {FUNCTION_SIZE}; "
               f"{PLANTED_TAGS[tag]}")
    found = failed_import(module, planted, f"del sys.modules['{REGISTRY}']", MAKE_CAPSULE)
    assert found["failure"] == {
        "type": "TypeError", "entries": [[f"init {module}", 1]],
        "message": "shared type 'quenfold_function' was not made by this build of quenfold; "
                   "rebuild the module"}
    assert not found["left_in_sys_modules"]
    assert found["works_after"]


@pytest.mark.parametrize("first, second", [("quenfold.Glyphwork", "quenfold.Transmute"),
                                           ("quenfold.Transmute", "quenfold.Glyphwork")])
@pytest.mark.parametrize("other", ["other-layout", "other-version"])
def test_a_registry_of_another_build_is_refused(first, second, other):
    """The first module's registry, its tag replaced by another build's: the
    second module refuses the recorded types, the first keeps working, and with
    the tag back the second module loads."""
    found = run_fresh(prelude=OUTCOME + MAKE_CAPSULE, code=f"""
        import importlib
        first = importlib.import_module("{first}")
        registry = sys.modules["{REGISTRY}"]
        own = registry.{TAG}
        {PLANTED_TAGS[other]}
        failure = import_outcome("{second}")
        left = "{second}" in sys.modules
        registry.{TAG} = own
        second = importlib.import_module("{second}")
        print(json.dumps({{"failure": failure, "left": left,
                          "same_type": type(first.__dict__[{FIRST_FUNCTION!r}["{first}"]])
                                       is type(second.__dict__[{FIRST_FUNCTION!r}["{second}"]])
                                       is registry.quenfold_function}}))
    """)
    assert found["failure"] == {
        "type": "TypeError", "entries": [[f"init {second}", 1]],
        "message": "shared type 'quenfold_function_meta' was not made by this build of "
                   "quenfold; rebuild the module"}
    assert found == {"failure": found["failure"], "left": False, "same_type": True}


FIRST_FUNCTION = {"quenfold.Glyphwork": "to_upper", "quenfold.Transmute": "transmute_int"}


# What replaces a recorded type once the first module has recorded this
# build's tag: each is refused, however close to the real type it looks.
REPLACED_TYPES = {
    "function-type-by-a-class-of-its-size": (
        "quenfold_function",
        "type('quenfold_function', (), {'__slots__': tuple(f'f{i}' for i in range(SLOTS))})"),
    "metatype-by-a-metaclass": ("quenfold_function_meta", "type('m', (type,), {})"),
    "metatype-by-the-function-type": ("quenfold_function_meta", "registry.quenfold_function"),
}


@pytest.mark.parametrize("first, second", [("quenfold.Glyphwork", "quenfold.Transmute"),
                                           ("quenfold.Transmute", "quenfold.Glyphwork")])
@pytest.mark.parametrize("case", list(REPLACED_TYPES))
def test_a_replaced_type_beside_this_builds_tag_is_refused(first, second, case):
    """The registry holds this build's tag, but one of its types is swapped for
    another: the second module refuses it (instances of a stand-in would crash
    the collector), and with the type back it loads and shares the first's."""
    name, replacement = REPLACED_TYPES[case]
    slots = (FUNCTION_SIZE - object.__basicsize__) // ctypes.sizeof(ctypes.c_void_p)
    found = run_fresh(prelude=OUTCOME, code=f"""
        import gc, importlib
        first = importlib.import_module("{first}")
        registry = sys.modules["{REGISTRY}"]
        own, SLOTS = getattr(registry, "{name}"), {slots}
        replacement = {replacement}
        if "{name}" == "quenfold_function":
            assert replacement.__basicsize__ == {FUNCTION_SIZE}
        setattr(registry, "{name}", replacement)
        failure = import_outcome("{second}")
        left = "{second}" in sys.modules
        gc.collect()
        setattr(registry, "{name}", own)
        second = importlib.import_module("{second}")
        print(json.dumps({{"failure": failure, "left": left,
                          "same_type": type(first.__dict__[{FIRST_FUNCTION!r}["{first}"]])
                                       is type(second.__dict__[{FIRST_FUNCTION!r}["{second}"]])
                                       is registry.quenfold_function}}))
    """)
    assert found == {
        "failure": {"type": "TypeError", "entries": [[f"init {second}", 1]],
                    "message": f"shared type '{name}' was not made by this build of quenfold; "
                               "rebuild the module"},
        "left": False, "same_type": True}


@pytest.mark.parametrize("removed", [["quenfold_function"], ["quenfold_function_meta"],
                                     ["quenfold_function", "quenfold_function_meta"]])
def test_types_missing_beside_this_builds_tag_are_taken_from_it(removed):
    """An initialisation that failed between recording the tag and the types'
    names leaves the tag alone; the next module takes the types from it and
    records their names again."""
    found = run_fresh(code=f"""
        import json, sys
        import quenfold.Glyphwork as g
        registry = sys.modules["{REGISTRY}"]
        types = {{"quenfold_function": type(g.to_upper),
                  "quenfold_function_meta": type(type(g.to_upper))}}
        for name in {removed!r}:
            delattr(registry, name)
        import quenfold.Transmute as t
        print(json.dumps([type(t.transmute_int) is types["quenfold_function"],
                          all(getattr(registry, n) is types[n] for n in types)]))
    """)
    assert found == [True, True]
