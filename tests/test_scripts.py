"""The development commands as a newcomer meets them: each answers --help with
its usage and does nothing else, a wrong interpreter is named with its version,
and the demo's calls read as what they do.  The scripts are not shipped in the
sdist, so there these tests skip."""

import ast
import os
import pathlib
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
                "bench/callgrind.sh", ".ci/run"]
PYTHON_SCRIPTS = ["scripts/demo.py", "scripts/measure.py", "bench/run.py", "bench/plot.py",
                  "bench/callgrind.py", "bench/readme_table.py"]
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
