"""The installed package as its ecosystem sees it: lazy submodules, version and
metadata, the shipped files, and type stubs that agree with the runtime."""

import ast
import importlib
import importlib.machinery
import importlib.metadata
import importlib.resources
import importlib.util
import inspect
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest
from packaging.specifiers import SpecifierSet

import quenfold
from frame_support import run_fresh

MODULES = ("Glyphwork", "Transmute")
TYPING_DIR = pathlib.Path(__file__).resolve().parent / "typing"
MYPY_CONFIG = TYPING_DIR / "mypy.ini"

needs_mypy = pytest.mark.skipif(
    importlib.util.find_spec("mypy") is None,
    reason="mypy is not installed (pip install mypy to check the type stubs)",
)


def run_mypy_tool(args, cwd):
    """Runs a mypy entry point of this interpreter outside the source tree."""
    return subprocess.run(
        [sys.executable, "-m", *args],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=600,
    )


# --- import behaviour of the package -------------------------------------------------


def test_import_loads_no_submodule():
    loaded, metadata = run_fresh("""
        import json, sys
        import quenfold
        print(json.dumps([sorted(m for m in sys.modules if m.startswith("quenfold.")),
                          "importlib.metadata" in sys.modules]))
    """)
    assert (loaded, metadata) == ([], False)


@pytest.mark.parametrize("name", MODULES)
def test_attribute_access_imports_the_submodule(name):
    out = run_fresh(f"""
        import json, sys
        import quenfold
        module = quenfold.{name}
        print(json.dumps([module is sys.modules["quenfold.{name}"], module.__name__,
                          sorted(m for m in sys.modules if m.startswith("quenfold.")),
                          vars(quenfold)["{name}"] is module]))
    """)
    assert out == [True, "quenfold." + name, ["quenfold." + name], True]


def test_function_call_through_the_package():
    out = run_fresh("""
        import json
        import quenfold
        f = quenfold.Glyphwork.to_upper
        print(json.dumps([f.__module__, f.__name__, f("abc")]))
    """)
    assert out == ["quenfold.Glyphwork", "to_upper", "ABC"]


def test_dir_lists_submodules_before_they_load():
    out = run_fresh("""
        import json, sys
        import quenfold
        names = dir(quenfold)
        print(json.dumps(["Glyphwork" in names, "Transmute" in names, "__version__" in names,
                          names == sorted(names), "quenfold.Glyphwork" in sys.modules]))
    """)
    assert out == [True, True, True, True, False]


def test_unknown_attribute_raises_the_usual_error():
    import types

    with pytest.raises(AttributeError) as plain:
        types.ModuleType("quenfold").Textwork  # noqa: B018
    with pytest.raises(AttributeError) as ours:
        quenfold.Textwork  # noqa: B018
    assert str(ours.value) == str(plain.value)
    assert not hasattr(quenfold, "glyphwork")
    with pytest.raises(ImportError):
        from quenfold import Textwork  # noqa: F401


def test_from_import_of_submodules():
    from quenfold import Glyphwork, Transmute

    assert (Glyphwork.__name__, Transmute.__name__) == ("quenfold.Glyphwork", "quenfold.Transmute")


def test_the_repository_root_does_not_shadow_the_installed_package():
    # Started at the root of the source tree with the working folder on sys.path
    # (no -P), as a user who has just run the install script would start it.
    root = pathlib.Path(__file__).resolve().parent.parent
    code = textwrap.dedent("""
        import sys, quenfold
        from quenfold import Glyphwork, Transmute
        print(quenfold.__file__)
        print(Glyphwork.to_upper("ok"), Transmute.transmute_int("7"))
        print(sys.path[0] == "")
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          cwd=root, timeout=60)
    assert done.returncode == 0, done.stderr
    location, results, cwd_searched = done.stdout.splitlines()
    assert results == "OK 7"
    assert cwd_searched == "True"
    assert not pathlib.Path(location).resolve().is_relative_to(root / "src")


# --- version and metadata ------------------------------------------------------------


def test_version_comes_from_the_metadata():
    assert isinstance(quenfold.__version__, str)
    assert quenfold.__version__ == importlib.metadata.version("quenfold")
    assert quenfold.__version__ is quenfold.__version__  # read once, then kept


def test_metadata():
    meta = importlib.metadata.metadata("quenfold")
    assert meta["License-Expression"] == "MIT"
    assert set(meta["Requires-Python"].split(",")) == {">=3.13", "<3.14"}
    urls = [entry.split(", ", 1)[1] for entry in meta.get_all("Project-URL")]
    assert urls and all(url.startswith("https://quenfold.invalid/") for url in urls)


# --- what the classifiers claim, against what the installed build is -----------------

PYTHON = "Programming Language :: Python :: "
IMPLEMENTATION = PYTHON + "Implementation :: "
# The platform tags of wheels for each operating system a classifier may claim.
OS_PLATFORMS = {"POSIX :: Linux": ("linux_", "manylinux", "musllinux_"), "MacOS": ("macosx_",),
                "Microsoft :: Windows": ("win",)}


def claimed(prefix):
    classifiers = importlib.metadata.metadata("quenfold").get_all("Classifier")
    return [c.removeprefix(prefix) for c in classifiers if c.startswith(prefix)]


def wheel_tags():
    """The (python, abi, platform) tags of the installed build: one, or one per name
    of its platform for a repaired wheel (manylinux_2_17_x86_64 and manylinux2014_x86_64)."""
    wheel = importlib.metadata.distribution("quenfold").read_text("WHEEL")
    tags = [line.removeprefix("Tag: ").split("-") for line in wheel.splitlines()
            if line.startswith("Tag: ")]
    assert tags
    return tags


def test_the_python_versions_claimed_are_the_ones_it_is_built_for():
    requires = SpecifierSet(importlib.metadata.metadata("quenfold")["Requires-Python"])
    versions = {v for v in claimed(PYTHON) if re.fullmatch(r"3\.\d+", v)}
    assert versions == {f"3.{minor}" for minor in range(100) if f"3.{minor}.0" in requires}
    pythons = {python for python, _, _ in wheel_tags()}
    abis = {abi for _, abi, _ in wheel_tags()}
    assert {f"cp{v.replace('.', '')}" for v in versions} == pythons == abis
    assert f"{sys.version_info.major}.{sys.version_info.minor}" in versions
    # "3" and "3 :: Only" hold because no Python 2 is admitted.
    assert {"3", "3 :: Only"} <= set(claimed(PYTHON)) and "2.7.18" not in requires


def test_the_implementation_claimed_is_the_one_the_modules_are_built_for():
    assert claimed(IMPLEMENTATION) == ["CPython"]
    assert all(python.startswith("cp") for python, _, _ in wheel_tags())
    for module in MODULES:
        origin = importlib.util.find_spec(f"quenfold.{module}").origin
        assert origin.endswith(importlib.machinery.EXTENSION_SUFFIXES[0])
        assert ".cpython-" in origin


def test_the_build_here_is_for_an_operating_system_claimed():
    systems = claimed("Operating System :: ")
    assert systems and set(systems) <= OS_PLATFORMS.keys()
    # The test command builds for this one operating system, so no other may be claimed.
    for _, _, platform in wheel_tags():
        assert all(platform.startswith(OS_PLATFORMS[s]) for s in systems), (systems, platform)


def test_typed_is_claimed_with_the_marker_shipped():
    assert claimed("Typing :: ") == ["Typed"]
    assert importlib.resources.files("quenfold").joinpath("py.typed").is_file()


def test_licence_file_is_shipped():
    dist = importlib.metadata.distribution("quenfold")
    (licence,) = [f for f in dist.files if f.name == "LICENSE"]
    assert "MIT License" in licence.read_text()
    assert dist.metadata.get_all("License-File") == ["LICENSE"]


def test_stubs_and_marker_are_installed():
    package = importlib.resources.files("quenfold")
    for name in ("py.typed", "__init__.pyi", *(f"{m}.pyi" for m in MODULES)):
        assert package.joinpath(name).is_file(), name


def test_every_stub_states_a_module_that_exists_at_run_time():
    # A type stated in a stub-only module is named by that module in a type
    # checker's messages, and a user who imports it from there fails at run time.
    package = pathlib.Path(importlib.resources.files("quenfold"))
    stubs = sorted(path.stem for path in package.glob("*.pyi"))
    assert stubs == sorted(["__init__", *MODULES])
    for stem in stubs:
        importlib.import_module("quenfold" if stem == "__init__" else f"quenfold.{stem}")


# --- the stubs -----------------------------------------------------------------------


def stub_functions(module):
    """The stub's functions as pydoc runs it: an overloaded one (its overloads under
    `if TYPE_CHECKING:`) by the plain definition of its `else:` branch."""
    source = importlib.resources.files("quenfold").joinpath(f"{module}.pyi").read_text()
    nodes = []
    for node in ast.parse(source).body:
        if isinstance(node, ast.If) and ast.unparse(node.test) == "TYPE_CHECKING":
            nodes += node.orelse
        else:
            nodes.append(node)
    return [node for node in nodes if isinstance(node, ast.FunctionDef)]


@pytest.mark.parametrize("module", MODULES)
def test_every_stub_function_has_help(module):
    for node in stub_functions(module):
        doc = ast.get_docstring(node)
        assert doc and "None" in doc, f"{module}.{node.name} needs help with its None behaviour"


@pytest.mark.parametrize("module", MODULES)
def test_pydoc_of_the_installed_stub_shows_each_functions_help(module, tmp_path):
    # At run time __doc__ is None; the help a reader gets is pydoc of the stub.
    stub = pathlib.Path(importlib.resources.files("quenfold").joinpath(f"{module}.pyi"))
    done = subprocess.run([sys.executable, "-P", "-m", "pydoc", str(stub)], capture_output=True,
                          text=True, cwd=tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr
    for node in stub_functions(module):
        first_line = ast.get_docstring(node).splitlines()[0]
        assert f"    {node.name}(" in done.stdout
        assert first_line in done.stdout, node.name


@pytest.mark.parametrize("module", MODULES)
def test_runtime_functions_stay_bare(module):
    # Help and types live in the stubs; the function objects themselves carry
    # neither a docstring nor annotations.
    runtime = importlib.import_module(f"quenfold.{module}")
    names = [node.name for node in stub_functions(module)]
    assert names
    for name in names:
        function = getattr(runtime, name)
        assert function.__doc__ is None
        assert function.__annotations__ == {}
        for parameter in inspect.signature(function).parameters.values():
            assert parameter.annotation is inspect.Parameter.empty


@needs_mypy
def test_stubtest_agrees_with_the_runtime(tmp_path):
    done = run_mypy_tool(
        [
            "mypy.stubtest",
            "--mypy-config-file",
            str(MYPY_CONFIG),
            "--strict-type-check-only",
            "quenfold",
        ],
        cwd=tmp_path,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Success: no issues found in 4 modules" in done.stdout
