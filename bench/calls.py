"""The call shapes of a case (quenfold, floor, peer, the library and, for the column forms,
the engines), and the check of their results."""

import importlib
import operator
import struct
from dataclasses import dataclass, field

import peers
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
    args: tuple = ()  # the case's arguments, made
    # The column forms: {engine: function of the args} of the engines that give quenfold's
    # result, and the engines that refuse the texts, as the case expects.
    engines: dict = field(default_factory=dict)
    refused: tuple = ()


def quenfold_function(name):
    spec = SPECS[name]
    return getattr(importlib.import_module(f'quenfold.{spec.module}'), name)


def _names(args, prefix):
    """{local name: value} of arguments: a0, a1, ... (b0, b1, ... for a floor's own)."""
    return {f'{prefix}{i}': value for i, value in enumerate(args)}


def _written_floor(function, names):
    """The floor's call as the interpreter's own is written: (statement, namespace)."""
    listed = ', '.join(names)
    if function is operator.eq:  # the call of a == b (a user's `a == b` calls nothing)
        return f'operator.eq({listed})', {'operator': operator}
    if isinstance(function, type):  # float(a0), int(a0), str(a0)
        return f'{function.__name__}({listed})', {}
    owner = getattr(function, '__objclass__', None)
    if owner is not None and owner.__module__ == 'builtins':  # str.upper(a0)
        return f'{owner.__name__}.{function.__name__}({listed})', {}
    module = function.__module__  # re.fullmatch(b0, b1)
    return f'{module}.{function.__name__}({listed})', {module: importlib.import_module(module)}


def written(case):
    """{shape: (statement, namespace, arguments)} of a case's calls as a user writes them (the
    per-call table): quenfold's function as an attribute of its module, a global of the loop
    as `from quenfold import Glyphwork` makes it (`Glyphwork.to_upper(a0)`); the floor as the
    interpreter's call is written (`str.upper(a0)`, `float(a0)`, `operator.eq(a0, a1)`; left
    out where it raises on the input); the peer of more than one call as the user's helper, a
    global function (`find_nth(a0, a1, a2)`).  The arguments ({name: value}) are local
    variables: a0, a1, ... the case's, b0, b1, ... a floor's own where it takes others."""
    spec = SPECS[case.function]
    args = case.arguments()
    names = _names(args, 'a')
    listed = ', '.join(names)
    module = importlib.import_module(f'quenfold.{spec.module}')
    found = {'quenfold': (f'{spec.module}.{spec.name}({listed})', {spec.module: module}, names)}
    floor_names = _names(spec.floor_args(*args), 'b') if spec.floor_args else names
    try:
        spec.floor(*floor_names.values())
    except Exception:  # float('abc'): there is no floor call that succeeds
        pass
    else:
        found['floor'] = (*_written_floor(spec.floor, floor_names), floor_names)
    if spec.peer is not None:
        name = spec.peer.__name__
        found['peer'] = (f'{name}({listed})', {name: spec.peer}, names)
    return found


def _same(a, b):
    """Same type and value; floats bit for bit, lists item by item."""
    if type(a) is not type(b):
        return False
    if type(a) is float:
        return struct.pack('<d', a) == struct.pack('<d', b)
    if type(a) is list:
        return len(a) == len(b) and all(map(_same, a, b))
    return a == b


def _first_difference(got, expected):
    if type(got) is list and type(expected) is list and len(got) == len(expected):
        i = next(i for i, (a, b) in enumerate(zip(got, expected)) if not _same(a, b))
        return f' (at index {i}: {got[i]!r} where the peer has {expected[i]!r})'
    return ''


def _engines(case, expected):
    """The engines that give `expected` on the case's texts, and those that refuse them."""
    import engines

    found, refused = {}, []
    for key, engine in engines.of(case.function).items():
        try:
            got = engine.as_list(engine.function(*case.arguments()))
        except Exception as exc:  # a strict cast refuses the whole column
            got, error = None, exc
        else:
            error = None
            if _same(got, expected):
                found[key] = engine.function
                continue
        if engine.name in case.refused_by:
            refused.append(key)
            continue
        what = f'raised {error!r:.200}' if error else \
            f'returned another result{_first_difference(got, expected)}'
        raise Mismatch(f'{engine.text} on {case.function} {case.label} {what}')
    return found, tuple(refused)


def shapes(case, with_engines=False, check=True):
    """The call shapes of a case; raises Mismatch when quenfold's result is not the peer's.
    with_engines: the column forms' engines too (engines.py; the timing wants them, the
    counting under callgrind does not).  check=False: the shapes only, neither called nor
    checked (a counting child, whose parent has checked them)."""
    spec = SPECS[case.function]
    args = case.arguments()
    floor_args = spec.floor_args(*args) if spec.floor_args else args
    floor = (spec.floor, floor_args)
    floor_raises = ''
    floor_result = None
    try:
        if check:
            floor_result = spec.floor(*floor_args)
    except Exception as exc:  # float('abc'): there is no floor call that succeeds
        floor, floor_raises = None, type(exc).__name__
    peer_is_floor = spec.peer is None and not spec.single
    if spec.single:
        peer = (peers.mapped(quenfold_function(spec.single)), args)
    elif peer_is_floor:
        if floor is None:
            raise Mismatch(f'{case.function} {case.label}: the floor, which is the peer, raises')
        peer = floor
    else:
        peer = (spec.peer, args)
    function = quenfold_function(case.function)
    library = None if spec.library is None else (spec.library, args, spec.library_kwargs)
    if not check:
        return Shapes(function, floor, peer, peer_is_floor, floor_raises, library, args)
    expected = peer[0](*peer[1])
    try:
        got = function(*args)
    except Exception as exc:
        raise Mismatch(f'{case.function}{args!r:.80} raised {exc!r}; '
                       f'the peer returns {expected!r:.80}') from exc
    else:
        if not _same(got, expected):
            raise Mismatch(f'{case.function}{args!r:.80} returned {got!r:.80}; '
                           f'the peer returns {expected!r:.80}{_first_difference(got, expected)}')
    # A column form's floor builds the list the column form builds: the same work.
    if spec.single and floor is not None and not _same(floor_result, expected):
        raise Mismatch(f'the floor {spec.floor_text} on {case.function} {case.label} returned '
                       f'another list{_first_difference(floor_result, expected)}')
    if library is not None:
        got = spec.library(*args, **spec.library_kwargs)
        if not _same(got, expected):
            raise Mismatch(f'{spec.library_text} on {args!r:.80} returned {got!r:.80}; '
                           f'the peer returns {expected!r:.80}{_first_difference(got, expected)}')
    found, refused = _engines(case, expected) if with_engines and case.column else ({}, ())
    return Shapes(function, floor, peer, peer_is_floor, floor_raises, library, args, found,
                  refused)
