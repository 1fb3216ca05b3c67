"""The three call shapes of a case (quenfold, floor, peer), and the check of their results."""

import importlib
from dataclasses import dataclass

from cases import SPECS


class Mismatch(Exception):
    """quenfold and the peer disagree on an input: the figures would compare different work."""


@dataclass
class Shapes:
    quenfold: object  # the function
    floor: tuple | None  # (function, args), or None when the floor raises on this input
    peer: tuple  # (function, args); the floor's shape when the peer is the floor
    peer_is_floor: bool
    floor_raises: str = ''
    library: tuple | None = None  # (function, args, kwargs) of the second peer, if any


def quenfold_function(name):
    spec = SPECS[name]
    return getattr(importlib.import_module(f'quenfold.{spec.module}'), name)


def _same(a, b):
    return type(a) is type(b) and a == b


def shapes(case):
    """The call shapes of a case; raises Mismatch when quenfold's result is not the peer's."""
    spec = SPECS[case.function]
    floor_args = spec.floor_args(*case.args) if spec.floor_args else case.args
    floor = (spec.floor, floor_args)
    floor_raises = ''
    try:
        spec.floor(*floor_args)
    except Exception as exc:  # float('abc'): there is no floor call that succeeds
        floor, floor_raises = None, type(exc).__name__
    if spec.peer is None:
        if floor is None:
            raise Mismatch(f'{case.function} {case.label}: the floor, which is the peer, raises')
        peer = floor
    else:
        peer = (spec.peer, case.args)
    expected = peer[0](*peer[1])

    function = quenfold_function(case.function)
    try:
        got = function(*case.args)
    except Exception as exc:
        raise Mismatch(f'{case.function}{case.args!r:.80} raised {exc!r}; '
                       f'the peer returns {expected!r:.80}') from exc
    else:
        if not _same(got, expected):
            raise Mismatch(f'{case.function}{case.args!r:.80} returned {got!r:.80}; '
                           f'the peer returns {expected!r:.80}')
    library = None
    if spec.library is not None:
        library = (spec.library, case.args, spec.library_kwargs)
        got = spec.library(*case.args, **spec.library_kwargs)
        if not _same(got, expected):
            raise Mismatch(f'{spec.library_text} on {case.args!r:.80} returned {got!r:.80}; '
                           f'the peer returns {expected!r:.80}')
    return Shapes(function, floor, peer, spec.peer is None, floor_raises, library)
