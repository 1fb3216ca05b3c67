"""Leak checks over every main success and error path of every function, in
one place: no allocated block and no reference to an argument may be left
behind by 20,000 calls of any path."""

import sys

import pytest

import reference_model as model

# 20,000 calls of each of several hundred paths, tens of seconds on one core
# (more under the sanitizers): run by the release and sanitizer runs, left out
# of the distribution checks, which test packaging.
pytestmark = pytest.mark.slow

# Under PYTHONMALLOC=malloc (the sanitizer run) the interpreter counts no
# blocks, so only the reference counts are measured, which fewer calls show.
REPEAT = 20_000 if sys.getallocatedblocks() else 2_000


class Boom(Exception):
    pass


class IntRaises:
    def __int__(self):
        raise Boom("from __int__")


class IntGivesFloat:
    def __int__(self):
        return 1.5


class StrRaises(int):
    def __str__(self):
        raise Boom("from __str__")


class RaisingName(str):
    def __eq__(self, other):
        raise Boom("from __eq__")

    __hash__ = str.__hash__


def paths():
    for fn in model.FUNCTIONS:
        cases = model.main_cases(fn)
        first = fn.cases[0]
        cases.append((first[:-1], {RaisingName(fn.params[-1]): first[-1]}))
        if fn.name == "find_nth":
            cases += [(("hello", "l", IntRaises()), {}), (("hello", "l", IntGivesFloat()), {})]
        if fn.name == "transmute_string":
            cases.append(((StrRaises(5),), {}))
        for args, kwargs in cases:
            yield pytest.param(fn, args, kwargs,
                               id=f"{fn.name}({model.case_label(args, kwargs)})")


@pytest.mark.parametrize("fn, args, kwargs", list(paths()))
def test_no_path_leaks(fn, args, kwargs, no_leak):
    f = fn.function
    no_leak(lambda: f(*args, **kwargs), repeat=REPEAT,
            watch=(f,) + tuple(args) + tuple(kwargs) + tuple(kwargs.values()))
