"""The development commands as a newcomer meets them: each answers --help with
its usage and does nothing else, a wrong interpreter is named with its version,
and the demo's calls read as what they do.  The scripts are not shipped in the
sdist, so there these tests skip."""

import ast
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unicodedata

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

pytestmark = pytest.mark.skipif(not (ROOT / "scripts" / "lib.sh").is_file(),
                                reason="the development scripts are not in this tree (an sdist)")

BASH_SCRIPTS = ["scripts/install.sh", "scripts/test.sh", "scripts/check-dist.sh",
                "scripts/format.sh", "scripts/find-python.sh", "bench/run.sh",
                "bench/callgrind.sh", ".ci/run", "scripts/fetch-fast-float.sh"]
PYTHON_SCRIPTS = ["scripts/demo.py", "scripts/measure.py", "bench/run.py", "bench/plot.py",
                  "bench/callgrind.py", "bench/performance_doc.py", "bench/acceptance.py",
                  "bench/typed.py", "bench/dirty.py"]
# What a script would run if it went on past --help: each is replaced by a stub
# that records its call.
TOOLS = ["cmake", "g++", "apt-get", "pip", "python3", "python3.13", "pyenv", "valgrind", "git",
         "ninja", "clang-format"]


@pytest.fixture
def sandbox(tmp_path):
    """An environment whose build tools and interpreters only record that they ran."""
    stubs = tmp_path / "bin"
    stubs.mkdir()
    calls = tmp_path / "calls"
    for tool in TOOLS:
        stub = stubs / tool
        stub.write_text(f'#!/bin/sh\necho "{tool} $*" >>"{calls}"\nexit 1\n')
        stub.chmod(0o755)
    # The rest of the environment stays: the sanitizer run's preloads among it.
    env = {**os.environ, "PATH": f"{stubs}:/usr/bin:/bin", "HOME": str(tmp_path),
           "PYENV_ROOT": str(tmp_path), "PYTHON": str(stubs / "python3.13")}
    for name in ("QUENFOLD_VENV", "QUENFOLD_REINSTALL", "VIRTUAL_ENV"):
        env.pop(name, None)
    return env, calls


def ran(calls):
    return calls.read_text().splitlines() if calls.exists() else []


@pytest.mark.parametrize("script", BASH_SCRIPTS + PYTHON_SCRIPTS)
@pytest.mark.parametrize("flag", ["--help", "-h"])
def test_help_gives_the_usage_and_does_nothing_else(script, flag, sandbox, tmp_path):
    env, calls = sandbox
    command = [sys.executable, str(ROOT / script)] if script.endswith(".py") else \
        ["bash", str(ROOT / script)]
    done = subprocess.run([*command, flag], capture_output=True, text=True, env=env, cwd=tmp_path,
                          timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines()[0].lower().startswith("usage: ")
    assert ran(calls) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bin"]  # no file made, no venv


def other_pythons():
    """Interpreters on this machine that are not CPython 3.13."""
    found = {}
    for name in ["python3", *(f"python3.{minor}" for minor in range(8, 20) if minor != 13)]:
        for folder in ["/usr/bin", "/usr/local/bin"]:
            path = pathlib.Path(folder, name)
            if path.is_file() and os.access(path, os.X_OK):
                found.setdefault(path.resolve(), path)
    return list(found.values())


def test_a_wrong_interpreter_is_named_with_its_version(tmp_path):
    others = [p for p in other_pythons()
              if subprocess.run([p, "-c", "import sys; sys.exit(sys.version_info[:2] == (3, 13))"]
                                ).returncode == 0]
    if not others:
        pytest.skip("no interpreter other than CPython 3.13 on this machine")
    other = others[0]
    version = subprocess.run([other, "-c", "import platform; print(platform.python_implementation(),"
                              " platform.python_version())"], capture_output=True, text=True,
                             check=True).stdout.strip()
    env = {**os.environ, "PYTHON": str(other)}
    done = subprocess.run(["bash", str(ROOT / "scripts/install.sh")], capture_output=True,
                          text=True, env=env, cwd=tmp_path, timeout=120)
    assert done.returncode != 0
    lines = done.stderr.splitlines()
    assert lines and all(line.startswith("[install.sh] ") for line in lines)
    assert f"PYTHON={other} is {version}, not CPython 3.13" in lines[0]


# What a CPython 3.13 built without some part lacks, and how find-python.sh names
# it: the interpreter of this test, with the part hidden before the probe runs.
LACKS = {
    "venv": ("sys.modules['ensurepip'] = None", "the venv module with ensurepip"),
    "headers": ("import sysconfig; paths = sysconfig.get_paths; sysconfig.get_paths = "
                "lambda *a, **k: {**paths(*a, **k), 'include': '/no/such/include'}",
                "the C headers: no Python.h in '/no/such/include'"),
    "sqlite3": ("sys.modules['sqlite3'] = None", "the module sqlite3"),
    "ctypes": ("sys.modules['ctypes'] = None", "the module ctypes"),
    "ssl": ("sys.modules['ssl'] = None", "the module ssl"),
    "zlib": ("sys.modules['zlib'] = None", "the module zlib"),
}


def lacking_python(tmp_path, hide):
    """A stand-in interpreter: this one, with the code `hide` run before each -c script."""
    stand_in = tmp_path / "python3.13"
    stand_in.write_text(f'#!/bin/sh\n[ "$1 $2" = "-I -c" ] || exec "{sys.executable}" "$@"\n'
                        f'exec "{sys.executable}" -I -c "import sys; {hide}\n$3"\n')
    stand_in.chmod(0o755)
    return stand_in


@pytest.mark.parametrize("parts", [[name] for name in LACKS] + [list(LACKS)],
                         ids=[*LACKS, "all"])
def test_find_python_refuses_an_interpreter_that_lacks_what_the_tests_need(parts, tmp_path):
    stand_in = lacking_python(tmp_path, "; ".join(LACKS[part][0] for part in parts))
    done = subprocess.run(["bash", str(ROOT / "scripts/find-python.sh")], capture_output=True,
                          text=True, timeout=120, env={**os.environ, "PYTHON": str(stand_in)})
    assert (done.returncode, done.stdout) == (1, "")
    first = done.stderr.splitlines()[0]
    assert first.startswith(f"[find-python.sh] error: PYTHON={stand_in} is CPython 3.13 but lacks ")
    assert [name for name in LACKS if LACKS[name][1] in first] == parts


def test_find_python_takes_an_interpreter_that_has_every_part(tmp_path):
    done = subprocess.run(["bash", str(ROOT / "scripts/find-python.sh")], capture_output=True,
                          text=True, timeout=120,
                          env={**os.environ, "PYTHON": str(lacking_python(tmp_path, "pass"))})
    assert (done.returncode, done.stdout.strip()) == (0, sys.executable), done.stderr


def demo_calls():
    """(arguments as printed, arguments as evaluated) of each line of the demo."""
    done = subprocess.run([sys.executable, "-P", str(ROOT / "scripts/demo.py")],
                          capture_output=True, text=True, check=True, timeout=60)
    calls = []
    for line in done.stdout.splitlines()[1:]:
        call, _ = line.strip().rsplit(" -> ", 1)
        shown = call[call.index("(") + 1:-1]
        calls.append((shown, ast.literal_eval(f"({shown},)")))
    return calls


def test_demo_never_prints_different_texts_alike():
    calls = demo_calls()
    assert calls
    look_alike = 0
    for shown, args in calls:
        texts = [a for a in args if isinstance(a, str)]
        alike = any(a != b and unicodedata.normalize("NFC", a) == unicodedata.normalize("NFC", b)
                    for a in texts for b in texts)
        if alike:
            look_alike += 1
            assert shown.isascii(), f"{shown} shows different texts alike"
    assert look_alike  # the demo does show such a pair


# --- the build decides from what is installed now ------------------------------------

def fast_float_folder():
    """The folder fast_float/ whose headers the compiler finds, or None."""
    done = subprocess.run(["c++", "-std=c++20", "-x", "c++", "-M", "-"],
                          input="#include <fast_float/fast_float.h>\n", capture_output=True,
                          text=True, timeout=60)
    for word in done.stdout.replace("\\", " ").split():
        if word.endswith("/fast_float/fast_float.h"):
            return pathlib.Path(word).parent
    return None


@pytest.fixture(scope="module")
def shadow(tmp_path_factory):
    """shadow(files) is a command prefix that runs its command with the installed
    fast_float headers replaced by `files` (name: text): a folder holding them is
    mounted over theirs in a mount namespace of its own, which no other process sees."""
    if shutil.which("c++") is None or shutil.which("unshare") is None:
        pytest.skip("no c++ or no unshare here")
    folder = fast_float_folder()
    if folder is None:
        pytest.skip("no fast_float headers here to hide")
    user = [] if os.geteuid() == 0 else ["--map-root-user"]

    def prefix(files):
        stand_in = tmp_path_factory.mktemp("fast_float")
        for name, text in files.items():
            (stand_in / name).write_text(text)
        return ["unshare", "--mount", *user, "sh", "-c",
                'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", str(stand_in), str(folder)]

    probe = subprocess.run([*prefix({}), "test", "!", "-e", str(folder / "fast_float.h")],
                           capture_output=True, timeout=60)
    if probe.returncode != 0:
        pytest.skip("a private mount namespace cannot be made here")
    return prefix


@pytest.fixture(scope="module")
def hidden(shadow):
    """A command prefix: its command runs as if the fast_float headers were not installed."""
    return shadow({})


def cmake_command():
    """The first cmake on PATH, if it is as new as CMakeLists.txt asks."""
    cmake = shutil.which("cmake")
    minimum = re.search(r"cmake_minimum_required\(VERSION ([0-9.]+)",
                        (ROOT / "CMakeLists.txt").read_text())[1]
    if cmake is not None:
        done = subprocess.run([cmake, "--version"], capture_output=True, text=True, timeout=60)
        version = re.match(r"cmake version ([0-9.]+)", done.stdout)
        numbers = lambda text: tuple(map(int, text.split(".")))  # noqa: E731
        if version and numbers(version[1]) >= numbers(minimum):
            return cmake
    pytest.skip(f"no working cmake {minimum} or newer on PATH")


def configure(prefix, build, parser, **env):
    """Configures the tree in `build` (run under `prefix`, with `env`): (exit code, the
    reader of long decimals that configure says it chose, the one its cache records,
    its output and errors)."""
    done = subprocess.run([*prefix, cmake_command(), "-S", str(ROOT), "-B", str(build),
                           f"-DPython_EXECUTABLE={sys.executable}",
                           f"-DQUENFOLD_FLOAT_PARSER={parser}"],
                          capture_output=True, text=True, timeout=300, env={**os.environ, **env})
    said = re.search(r"long decimals are read by (\w+)", done.stdout)
    cached = re.search(r"^QUENFOLD_FLOAT_PARSER_CHOSEN:INTERNAL=(.*)$",
                       (build / "CMakeCache.txt").read_text(), re.MULTILINE)
    return done.returncode, said and said[1], cached and cached[1], done.stdout + done.stderr


# Why a forced fast_float fails: the cause, and where the headers are missing, the
# package that brings them.
CAUSES = {"not found": "cannot be built: fast_float/fast_float.h was not found "
                       "(Debian: libfast-float-dev)",
          "does not compile": "cannot be built: fast_float/fast_float.h in "}


def test_each_configure_of_a_kept_build_folder_sees_fast_float_come_and_go(hidden, shadow,
                                                                           tmp_path):
    build = tmp_path / "build"
    # Without the headers, auto takes the next reader that builds here.
    rc, without, cached, err = configure(hidden, build, "auto")
    assert (rc, cached) == (0, without) and without not in (None, "fast_float"), err
    # The same folder, configured again: the headers' arrival is seen, and their
    # departure, and the forced choice follows them too; so is a header that is
    # there but does not build, and its replacement by one that does.
    broken = shadow({"fast_float.h": "#error not a usable fast_float\n"})
    steps = [([], "auto", "fast_float"), (hidden, "fast_float", "not found"),
             ([], "fast_float", "fast_float"), (hidden, "auto", without),
             (broken, "auto", without), (broken, "fast_float", "does not compile"),
             ([], "auto", "fast_float")]
    for prefix, parser, expected in steps:
        rc, said, cached, err = configure(prefix, build, parser)
        if expected in CAUSES:
            assert rc != 0 and cached is None, (parser, expected)
            assert CAUSES[expected] in " ".join(err.split()), err
        else:
            assert (rc, said, cached) == (0, expected, expected), (parser, expected, err)


def scripts_fast_float(prefix=(), **env):
    """What the scripts' one lookup (fast_float_probe of lib.sh) finds, under `prefix`,
    with `env`: (the folder holding fast_float/, or None; whether fast_float_found
    succeeds; its verdict)."""
    done = subprocess.run([*prefix, "bash", "-c",
                           'source "$0"; fast_float_probe; fast_float_found && echo found',
                           str(ROOT / "scripts/lib.sh")], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "QUENFOLD_SCRIPT": "test", **env})
    folder, verdict, *rest = done.stdout.splitlines()
    return (pathlib.Path(folder) if folder else None), rest[-1:] == ["found"], verdict


@pytest.mark.parametrize("where", ["system", "CMAKE_PREFIX_PATH only", "nowhere", "broken"])
def test_the_scripts_find_the_fast_float_headers_where_configure_does(where, hidden, shadow,
                                                                     tmp_path):
    cmake_command()
    system = fast_float_folder()
    # A copy of the installed headers under a prefix of CMAKE_PREFIX_PATH, as
    # scripts/fetch-fast-float.sh puts them, while the system's are hidden.
    copy = tmp_path / "prefix"
    shutil.copytree(system, copy / "include" / "fast_float")
    prefix, env, folder = {
        "system": ([], {}, system.parent),
        "CMAKE_PREFIX_PATH only": (hidden, {"CMAKE_PREFIX_PATH": str(copy)}, copy / "include"),
        "nowhere": (hidden, {}, None),
        "broken": (shadow({"fast_float.h": "#error not a usable fast_float\n"}), {},
                   system.parent),
    }[where]
    found_in, found, verdict = scripts_fast_float(prefix, **env)
    rc, said, _, out = configure(prefix, tmp_path / "build", "auto", **env)
    assert rc == 0, out
    assert (found_in, found) == (folder, said == "fast_float"), (verdict, said)
    assert found == (where in ("system", "CMAKE_PREFIX_PATH only"))
    # Where it is not taken, the scripts give configure's reason.
    assert found or f"not fast_float: {verdict}" in " ".join(out.split())


def wheel_inputs(prefix=(), **env):
    """What scripts/check-dist.sh keys its cached wheels by, under `prefix`, with `env`."""
    done = subprocess.run([*prefix, "bash", "-c", 'source "$0"; wheel_inputs "$1"',
                           str(ROOT / "scripts/lib.sh"), sys.executable],
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "QUENFOLD_SCRIPT": "test", **env})
    assert done.returncode == 0, done.stderr
    return done.stdout


# Each changes the wheel that a build makes: what the compiler finds, the compiler,
# and a definition that pip's build hands to configure.
CHANGES = {"fast_float hidden": {}, "CXX=clang++": {"CXX": "clang++"},
           "CMAKE_ARGS picks a reader": {"CMAKE_ARGS": "-DQUENFOLD_FLOAT_PARSER=interpreter"}}


@pytest.mark.parametrize("env", CHANGES.values(), ids=CHANGES.keys())
def test_the_dist_runs_wheel_cache_key_follows_what_changes_the_wheel(env, request):
    if env.get("CXX") and shutil.which(env["CXX"]) is None:
        pytest.skip(f"no {env['CXX']} here")
    hidden = () if env else request.getfixturevalue("hidden")
    plain = wheel_inputs()
    assert wheel_inputs() == plain  # otherwise the wheels would never be reused
    changed = wheel_inputs(hidden, **env)
    assert changed != plain
    if not env:
        assert "/fast_float/fast_float.h" in plain and "/fast_float/fast_float.h" not in changed


# The package that scripts/fetch-fast-float.sh takes, where apt keeps a copy of it.
FAST_FLOAT_DEB = pathlib.Path("/var/cache/apt/archives/libfast-float-dev_3.9.0-1_amd64.deb")


def fetch_fast_float(deb, prefix):
    return subprocess.run(["bash", str(ROOT / "scripts/fetch-fast-float.sh"), str(prefix)],
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "QUENFOLD_FAST_FLOAT_DEB": str(deb)})


def test_fetch_fast_float_uses_no_package_of_another_hash(tmp_path):
    missing = [tool for tool in ("xz", "ar") if shutil.which(tool) is None]
    if missing:
        pytest.skip(f"fetch-fast-float.sh needs {' and '.join(missing)} before it reads a "
                    "package (Debian: apt-get install xz-utils binutils)")
    impostor = tmp_path / FAST_FLOAT_DEB.name
    impostor.write_bytes(FAST_FLOAT_DEB.read_bytes()[:-1] if FAST_FLOAT_DEB.is_file() else b"!")
    done = fetch_fast_float(impostor, tmp_path / "prefix")
    assert done.returncode != 0 and "not used" in done.stderr
    assert not (tmp_path / "prefix").exists()


def test_fetch_fast_float_puts_the_packages_headers_under_the_prefix(tmp_path):
    if not FAST_FLOAT_DEB.is_file():
        pytest.skip(f"no copy of {FAST_FLOAT_DEB.name} here")
    done = fetch_fast_float(FAST_FLOAT_DEB, tmp_path)
    assert done.returncode == 0, done.stderr
    # The headers alone: no build files, documents or folders of the package besides.
    assert [p.relative_to(tmp_path).as_posix() for p in tmp_path.rglob("*") if p.is_dir()] == \
        ["include", "include/fast_float"]
    headers = sorted(p.name for p in (tmp_path / "include" / "fast_float").iterdir())
    assert "fast_float.h" in headers and all(name.endswith(".h") for name in headers)


def test_fetch_fast_float_needs_a_copy_or_a_mirror(tmp_path):
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUENFOLD_FAST_FLOAT_DEB", "QUENFOLD_DEBIAN_MIRROR")}
    done = subprocess.run(["bash", str(ROOT / "scripts/fetch-fast-float.sh"), str(tmp_path / "p")],
                          capture_output=True, text=True, timeout=60, env=env)
    assert done.returncode != 0
    assert "QUENFOLD_FAST_FLOAT_DEB" in done.stderr and "QUENFOLD_DEBIAN_MIRROR" in done.stderr
    assert not (tmp_path / "p").exists()


@pytest.mark.parametrize("tool, package", [("xz", "xz-utils"), ("ar", "binutils")])
def test_fetch_fast_float_names_a_missing_tool_before_it_starts(tool, package, tmp_path):
    # A PATH of every command here but `tool`.
    path = tmp_path / "bin"
    path.mkdir()
    for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
        for entry in os.scandir(folder) if os.path.isdir(folder) else ():
            if entry.name != tool and not (path / entry.name).exists():
                (path / entry.name).symlink_to(entry.path)
    deb = tmp_path / FAST_FLOAT_DEB.name
    deb.write_bytes(b"!")
    done = subprocess.run(["bash", str(ROOT / "scripts/fetch-fast-float.sh"), str(tmp_path / "p")],
                          capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PATH": str(path), "QUENFOLD_FAST_FLOAT_DEB": str(deb)})
    assert done.returncode != 0
    assert f"{tool} (Debian: apt-get install {package})" in done.stderr
    assert not (tmp_path / "p").exists()


def stub_cmake(folder, version):
    """A cmake in `folder` that answers --version with `version` (None: fails to run)."""
    folder.mkdir()
    answer = f"echo 'cmake version {version}'" if version else "exit 1"
    (folder / "cmake").write_text(f"#!/bin/sh\n{answer}\n")
    (folder / "cmake").chmod(0o755)
    return folder / "cmake"


@pytest.mark.parametrize("first", [None, "3.1.0"], ids=["shim that fails", "too old"])
def test_the_scripts_name_the_cmake_they_take(first, tmp_path):
    skipped = stub_cmake(tmp_path / "first", first)
    taken = stub_cmake(tmp_path / "second", "99.1.2")
    done = subprocess.run(["bash", "-c", 'source "$0"; ensure_cmake; command -v cmake',
                           str(ROOT / "scripts/lib.sh")], capture_output=True, text=True,
                          timeout=60, env={**os.environ, "QUENFOLD_SCRIPT": "test",
                                           "PATH": f"{skipped.parent}:{taken.parent}:/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    *said, used = done.stdout.splitlines()
    assert used == str(taken)
    assert said[-1] == f"[test] cmake: {taken} (cmake version 99.1.2)"
    assert str(skipped) in said[0]


def test_a_builds_description_names_the_cmake_that_configured_it(tmp_path):
    cmake = cmake_command()
    rc, _, _, out = configure([], tmp_path / "build", "interpreter")
    assert rc == 0, out
    # The cmake's own idea of its path and version (a shim's target, not the shim).
    script = tmp_path / "whoami.cmake"
    script.write_text('message("${CMAKE_COMMAND} ${CMAKE_VERSION}")\n')
    path, version = subprocess.run([cmake, "-P", str(script)], capture_output=True, text=True,
                                   timeout=60, check=True).stderr.split()
    done = subprocess.run(["bash", "-c", 'source "$0"; describe_toolchain "$1"',
                           str(ROOT / "scripts/lib.sh"), str(tmp_path / "build")],
                          capture_output=True, text=True, timeout=60,
                          env={**os.environ, "QUENFOLD_SCRIPT": "test"})
    assert done.stdout.rstrip().endswith(
        f", long decimals read by interpreter, cmake {version} ({path})"), done.stdout


def test_the_format_check_cannot_pass_without_the_list_of_sources(tmp_path):
    """Outside a clone git lists no source: the check fails, naming why, instead of
    finding all of none formatted (or clang-format reading its standard input)."""
    shutil.copytree(ROOT / "scripts", tmp_path / "scripts")
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    done = subprocess.run(["bash", str(tmp_path / "scripts/format.sh"), "--check"],
                          capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL,
                          cwd=tmp_path)
    assert done.returncode != 0
    assert "a clone?" in done.stderr and "sources are formatted" not in done.stderr


@pytest.mark.parametrize("script", ["scripts/install.sh", "scripts/test.sh"])
def test_a_missing_compiler_is_named_before_the_build(script, tmp_path):
    # A PATH of every command here but the C++ compilers.
    path = tmp_path / "bin"
    path.mkdir()
    compilers = {"c++", "g++", "x86_64-linux-gnu-g++"}
    for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
        for entry in os.scandir(folder) if os.path.isdir(folder) else ():
            if entry.name not in compilers and not (path / entry.name).exists():
                (path / entry.name).symlink_to(entry.path)
    env = {k: v for k, v in os.environ.items() if k != "CXX"}
    done = subprocess.run(["bash", str(ROOT / script)], capture_output=True, text=True,
                          timeout=60, env={**env, "PATH": str(path)}, stdin=subprocess.DEVNULL)
    assert done.returncode != 0
    assert "no C++ compiler (c++ or g++) on PATH (Debian 12 and 13: apt-get install g++)" in \
        done.stdout + done.stderr


@pytest.mark.parametrize("option, content, said", [
    ("--rerun-suites", None, "holds no venv of the wheel"),
    ("--work", "left over", "is not empty"),
], ids=["rerun without a kept run", "work directory not empty"])
def test_check_dist_refuses_a_work_directory_it_cannot_use(option, content, said, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    if content:
        (work / "file").write_text(content)
    done = subprocess.run(["bash", str(ROOT / "scripts/check-dist.sh"), option, str(work)],
                          capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL,
                          env={**os.environ, "PYTHON": sys.executable})
    assert done.returncode != 0 and said in done.stderr, done.stderr
    # Nothing was built, installed or run: the folder is as it was.
    assert sorted(p.name for p in work.iterdir()) == (["file"] if content else [])
