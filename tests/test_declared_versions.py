"""Versions that the build files must state more than once agree with each other:
the build backend's minimum (build-system.requires, which the backend's own
settings read, and the dependency group of the builds without isolation) and
the oldest CMake (CMakeLists.txt, which the backend and the scripts read, and
the README)."""

import pathlib
import re
import tomllib

from packaging.requirements import Requirement

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())


def requirement(requirements, name):
    (found,) = [r for r in map(Requirement, requirements) if r.name == name]
    return found


def test_the_build_group_asks_for_the_backend_that_builds_the_package():
    backend = requirement(PYPROJECT["build-system"]["requires"], "scikit-build-core")
    plain = [r for r in PYPROJECT["dependency-groups"]["build"] if isinstance(r, str)]
    assert requirement(plain, "scikit-build-core").specifier == backend.specifier
    assert str(backend.specifier).startswith(">=")


def test_the_readme_names_the_cmake_that_cmakelists_asks_for():
    (minimum,) = re.findall(r"^cmake_minimum_required\(VERSION ([0-9.]+)",
                            (ROOT / "CMakeLists.txt").read_text(), re.M)
    stated = re.findall(r"CMake ([0-9.]+[0-9]) or newer", (ROOT / "README.md").read_text())
    assert stated and set(stated) == {minimum}


def test_the_backend_settings_read_the_minimums_instead_of_copying_them():
    settings = PYPROJECT["tool"]["scikit-build"]
    assert settings["minimum-version"] == "build-system.requires"
    assert settings["cmake"]["version"] == "CMakeLists.txt"
