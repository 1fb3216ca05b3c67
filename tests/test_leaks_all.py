"""Leak checks over every main success and error path of every function, and
the further paths of the model, in one place: no allocated block and no
reference to an argument, a function, its code or its module may be left
behind by 20,000 calls of any path."""

import sys
import warnings

import pytest

import reference_model as model
from oracle import fresh, vectorcall

# 20,000 calls of each of several hundred paths, tens of seconds on one core
# (more under the sanitizers): run by the release and sanitizer runs, left out
# of the distribution checks, which test packaging.
pytestmark = pytest.mark.slow

# Under PYTHONMALLOC=malloc (the sanitizer run) the interpreter counts no
# blocks, so only the reference counts are measured, which fewer calls show.
REPEAT = 20_000 if sys.getallocatedblocks() else 2_000

# What the frame holds besides the arguments: a leaked traceback entry keeps
# its namespace, a leaked call of a str method keeps the method.
_HELD = (*(fn.function for fn in model.FUNCTIONS),
         *(fn.function.__code__ for fn in model.FUNCTIONS),
         *(vars(sys.modules[name]) for name in sorted({fn.module for fn in model.FUNCTIONS})),
         str.upper, str.lower, str.strip, str.lstrip, str.rstrip)


def mortal(values):
    """`values` with each interned str replaced by an equal one that is not
    (an interned str is immortal, so its reference count shows no leak), its
    hash computed as an interned one's is; the same object stays the same."""
    copies = {}

    def copy(value):
        if type(value) is not str or not sys._is_interned(value):
            return value
        if id(value) not in copies:
            copies[id(value)] = fresh(value)
            hash(copies[id(value)])
        return copies[id(value)]

    return [copy(value) for value in values]


def check(no_leak, call, watch):
    # A deprecated __int__ result warns on every call; recorded warnings would grow.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        no_leak(call, repeat=REPEAT, watch=(*watch, *_HELD))


def paths():
    for fn in model.FUNCTIONS:
        for args, kwargs in model.leak_cases(fn):
            yield pytest.param(fn, args, kwargs,
                               id=f"{fn.name}({model.case_label(args, kwargs)})")


@pytest.mark.parametrize("fn, args, kwargs", list(paths()))
def test_no_path_leaks(fn, args, kwargs, no_leak):
    f = fn.function
    values = mortal([*args, *kwargs.values()])
    args, kwargs = tuple(values[:len(args)]), dict(zip(kwargs, values[len(args):]))
    check(no_leak, lambda: f(*args, **kwargs), (*values, *kwargs))


def fast_paths():
    for fn in model.FUNCTIONS:
        for values, names in model.fast_cases(fn):
            yield pytest.param(fn, values, names,
                               id=f"{fn.name}({model.case_label(values, {})};names={names})")


@pytest.mark.parametrize("fn, values, names", list(fast_paths()))
def test_no_fast_call_path_leaks(fn, values, names, no_leak):
    f = fn.function
    values = mortal(values)
    check(no_leak, lambda: vectorcall(f, values, names), values)
