"""Every exported function, what it is measured against, and the inputs they are measured on.

For every function a Spec names the floor (the one interpreter call that does the core work,
called directly) and the peer (what a Python user writes instead; for a function that is one
call, the peer is the floor itself).  A Case is one input.  Long inputs hold LONG code points
and are compared with the floor per code point.
"""

import functools
import operator
import pathlib
import random
import re
import tomllib
from dataclasses import dataclass, field
from typing import Callable

import native
import peers

try:  # the second peer of the number functions (dependency group bench of pyproject.toml)
    import fastnumbers
except ImportError:
    fastnumbers = None

LONG = 10**5
COLUMN = 10**5  # texts in the column given to a column form

# Goal groups (see goals.py).
ONE_CALL = 'one call'  # quenfold/floor is bounded
MULTI_CALL = 'multi call'  # quenfold/peer is bounded
COLUMN_FORM = 'column'  # a column form: against the mapped single function and the engines


@dataclass(frozen=True)
class Spec:
    name: str
    module: str
    floor: Callable
    floor_text: str
    peer: Callable | None = None  # None: the floor is the peer
    peer_text: str = ''
    group: str = ''
    # Maps quenfold's arguments to the floor's; None: the same arguments.
    floor_args: Callable | None = None
    # The library users pick for the same job, set to accept what the floor accepts: its
    # function and keyword arguments (None: no such peer, or fastnumbers is not installed).
    library: Callable | None = None
    library_kwargs: dict = field(default_factory=dict)
    library_text: str = ''
    # A column form: the single function it applies to every text; its peer maps that function
    # over the column (calls.py), and the engines of engines.py are timed beside it.
    single: str = ''


@dataclass(frozen=True)
class Case:
    function: str
    label: str
    args: tuple
    long: bool = False
    points: int = 0  # code points quenfold's call reads (long inputs)
    floor_points: int = 0  # code points the floor's call reads; 0: as many as quenfold's
    # The goals of its own, besides those of its function's group (goals.py): 'number' or
    # 'not a number' (is_num), 'plain decimal', 'digits' (a decimal of DIGITS digits), 'disjoint'
    # (is_any_of on texts with no code point in common), 'small int', 'int digits' (an int of
    # DIGITS digits), 'long number' (a long text of the kinds that cost most to read).
    role: str = ''
    # The function's goals are judged in instructions per call (callgrind) rather than in time.
    counted: bool = False
    # A column form's input: the number of texts, by which its figures are divided per text.
    column: int = 0
    # The engines (engines.py) that refuse these texts: shown so, and not timed.
    refused_by: tuple = ()

    def arguments(self):
        """The arguments; a column's are made on first use (the bench's children under
        callgrind import every case and count one)."""
        return _made(self.args) if callable(self.args) else self.args


@functools.cache
def _made(make):
    return make()


def _last_find_start(s, sub, n):
    """Start of the search that settles find_nth(s, sub, n): the last str.find of its loop."""
    start = count = 0
    while True:
        pos = s.find(sub, start)
        if pos == -1 or count == n:
            return start
        count += 1
        start = pos + 1


def _nth_floor(s, sub, n):
    return (s, sub, _last_find_start(s, sub, n))


def _any_of_floor(s1, s2):
    """The search that settles is_any_of: the first code point of s1 found in s2, else the last."""
    in_s2 = set(s2)
    hit = next((c for c in s1 if c in in_s2), s1[-1])
    return (s2, hit)


_ALPHA = '[A-Za-z]+'
_PUNCT = r'[^\w\s]'


def _spec(name, floor, floor_text, **more):
    module = 'Transmute' if name.startswith('transmute_') else 'Glyphwork'
    return Spec(name, module, floor, floor_text, **more)


def _library(name, argument='t', **kwargs):
    """fastnumbers.<name>(t, **kwargs) as the second peer; a str value names a fastnumbers
    constant."""
    words = ', '.join(f'{key}={getattr(value, "__name__", value)}'
                      for key, value in kwargs.items())
    text = f'fastnumbers.{name}({argument}{", " + words if words else ""})'
    if fastnumbers is None:
        return {'library_text': text}
    values = {key: getattr(fastnumbers, value) if isinstance(value, str) else value
              for key, value in kwargs.items()}
    return {'library': getattr(fastnumbers, name), 'library_kwargs': values, 'library_text': text}


def _multi(name, floor, floor_text, peer_text, **more):
    return _spec(name, floor, floor_text, peer=getattr(peers, name), peer_text=peer_text,
                 group=MULTI_CALL, **more)


def _column(name, single, **more):
    """A column form.  Its floor is a bare C++ loop (native.py) that parses each text with
    fast_float (std::from_chars for integers) and builds the same list of results: the cost of
    the parse and of the list, with no grammar beyond theirs."""
    kind = native.KIND[name]
    return _spec(name, _list_floor, f'typed_floor.to_list(texts, {kind}): '
                 f'{native.LIST_FLOOR_TEXT[kind]}', peer_text=f'list(map({single}, texts))',
                 group=COLUMN_FORM, floor_args=lambda texts: (texts, kind), single=single, **more)


def _list_floor(texts, kind):
    return native.floor().to_list(texts, kind)  # built on first use: no compiler to load cases


SPECS = {spec.name: spec for spec in [
    _spec('to_upper', str.upper, 'str.upper(s)', group=ONE_CALL),
    _spec('to_lower', str.lower, 'str.lower(s)', group=ONE_CALL),
    _spec('to_upper_copy', str.upper, 'str.upper(s)', group=ONE_CALL),
    _spec('trim', str.strip, 'str.strip(s)', group=ONE_CALL),
    _spec('trim_left', str.lstrip, 'str.lstrip(s)', group=ONE_CALL),
    _spec('trim_right', str.rstrip, 'str.rstrip(s)', group=ONE_CALL),
    _spec('trim_copy', str.strip, 'str.strip(s)', group=ONE_CALL),
    _multi('find_first', str.find, 's.find(sub)',
           'i = s.find(sub); (i, i+len(sub)) if i >= 0 else (-1, -1)'),
    _multi('find_last', str.rfind, 's.rfind(sub)',
           '(i, i+len(sub)) if (i := s.rfind(sub)) >= 0 else (-1, -1)'),
    _multi('find_nth', str.find, 's.find(sub, start), the loop\'s last search',
           'loop over s.find(sub, start)', floor_args=_nth_floor),
    _spec('replace_all', str.replace, 's.replace(old, new)', group=ONE_CALL),
    _multi('replace_first', str.replace, 's.replace(old, new, 1)',
           'i = s.find(old); s[:i] + new + s[i+len(old):] if i >= 0 else s'),
    _multi('replace_last', str.replace, 's.replace(old, new, 1) (old occurs at most once)',
           'i = s.rfind(old); s[:i] + new + s[i+len(old):] if i >= 0 else s'),
    _spec('erase_all', str.replace, "s.replace(sub, '')", group=ONE_CALL,
          floor_args=lambda s, sub: (s, sub, '')),
    _spec('starts_with', str.startswith, 's.startswith(prefix)', group=ONE_CALL),
    _spec('ends_with', str.endswith, 's.endswith(suffix)', group=ONE_CALL),
    _spec('equals', operator.eq, 'a == b (operator.eq)', group=ONE_CALL),
    _multi('icequals', str.lower, 'str.lower(a)', 'a.lower() == b.lower()',
           floor_args=lambda a, b: (a,)),
    _spec('is_alpha', re.fullmatch, f're.fullmatch({_ALPHA!r}, s)',
          peer=peers.is_alpha, peer_text='re.fullmatch(...) is not None',
          floor_args=lambda s: (_ALPHA, s)),
    _spec('is_punct', re.fullmatch, f're.fullmatch({_PUNCT!r}, s)',
          peer=peers.is_punct, peer_text='re.fullmatch(...) is not None',
          floor_args=lambda s: (_PUNCT, s)),
    _multi('is_any_of', str.find, 's2.find(c), the walk\'s last search',
           'not set(s1).isdisjoint(s2)', floor_args=_any_of_floor),
    _multi('is_num', float, 'float(t)', 'try: float(t) -> True, except ValueError -> False',
           **_library('check_float', inf='ALLOWED', nan='ALLOWED', allow_underscores=True)),
    _spec('transmute_int', int, 'int(t)', group=ONE_CALL, **_library('int')),
    _spec('transmute_double', float, 'float(t)', group=ONE_CALL, **_library('float')),
    _spec('transmute_string', str, 'str(n)', group=ONE_CALL),
    _multi('transmute_bool', str.lower, 'str.lower(t)', 'dict lookup of t.lower()'),
    _column('is_num_each', 'is_num'),
    _column('transmute_double_each', 'transmute_double', **_library(
        'try_float', 'texts', map=list)),
    _column('transmute_int_each', 'transmute_int', **_library(
        'try_int', 'texts', map=list)),
]}


def _distinct(text):
    """An equal str that is not the same object (equality then has to read the data)."""
    return (text + '.')[:-1]


# A long English-like text with no 'zebra' in it, and variants holding one 'zebra'.
_TEXT = ('the quick brown fox jumps over the lazy dog ' * (LONG // 44 + 1))[:LONG]
_TAIL = _TEXT[:-5] + 'zebra'  # found only after a scan of the whole text forwards
_HEAD = 'zebra' + _TEXT[5:]  # found only after a scan of the whole text backwards
_MID = _TEXT[:LONG // 2] + 'zebra' + _TEXT[LONG // 2 + 5:]
_ENDS = 'zebra' + _TEXT[5:-5] + 'zebra'
_LETTERS = ('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ' * (LONG // 52 + 1))[:LONG]
_PADDED = ' \t' + _TEXT[2:-2] + '\n '

DIGITS = 4000
_MANY_DIGITS = '3.' + ('1415926535' * (DIGITS // 10))[:DIGITS - 1]
# 17 significant digits, as a double's shortest text often has: more than 2**53 holds.
_SEVENTEEN_DIGITS = '1.2345678901234567'
# Decimals of DIGITS digits: one that rounds in full, one beyond the range of double
# (float() gives inf) and one that is all fraction.
_DIGIT_TEXTS = {
    f'{DIGITS} digits': _MANY_DIGITS,
    f'{DIGITS} ones': '1' * DIGITS,
    f'0.+{DIGITS} ones': '0.' + '1' * DIGITS,
}
# Long texts of the kinds that cost most to read: whitespace, runs of zeros, long exponents,
# underscores throughout.
_LONG_NUMBERS = {
    'long tiny': '0.' + '0' * LONG + '1e-400',
    'long blank': '\t' * LONG + '1',
    'long zeros .1': '0.' + '0' * LONG + '1',
    'long exponent': '1e' + '1' * LONG,
    'long zeros 1': '0' * LONG + '1',
    '4000-digit exp': '1e' + '1' * DIGITS,
    'long 1_1': '1_' * (LONG // 2) + '1',
}

# Texts with no code point in common, in each storage kind (1, 2 or 4 bytes per code point).
DISJOINT_LENGTHS = (10**6, 300_000)
_DISJOINT_ALPHABETS = {
    '1-byte': ('abcdefghijklmnopqrstuvwxyz\xe9', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ\xc9'),
    '2-byte': ('\u0430\u0431\u0432\u0433\u0434abcdef', '\u0410\u0411\u0412\u0413\u0414ABCDEF'),
    '4-byte': ('\U0001f600\U0001f601\U0001f602abcdef', '\U0001f680\U0001f681\U0001f682ABCDEF'),
}


def _repeat(alphabet, length):
    return (alphabet * (length // len(alphabet) + 1))[:length]


def _disjoint_cases():
    return [Case('is_any_of', f'{length:.0e} {kind}'.replace('e+0', 'e'),
                 (_repeat(a1, length), _repeat(a2, length)), role='disjoint', points=length)
            for length in DISJOINT_LENGTHS for kind, (a1, a2) in _DISJOINT_ALPHABETS.items()]


def _significant_digits(text):
    mantissa = text.lstrip('-').split('e')[0].replace('.', '')
    return len(mantissa.lstrip('0'))


# The columns of the column forms, each of COLUMN texts, made by a seeded generator so that
# every run (and every counting child) reads the same texts.
def _short_decimals(rng):
    """Prices and measures: '%d.%02d', up to four digits before the point."""
    return '%d.%02d' % (rng.randrange(10**4), rng.randrange(100))


def _seventeen_digits(rng):
    """The repr of a double that needs 17 significant digits, as written by repr()."""
    while True:
        text = repr(rng.random() * 10.0 ** rng.randrange(-3, 7))
        if _significant_digits(text) == 17:
            return text


def _integers(rng):
    """Integers of 1 to 9 digits, a quarter of them negative."""
    value = rng.randrange(10 ** rng.randint(1, 9))
    return str(-value if rng.random() < 0.25 else value)


def _padded(make):
    """The texts of `make`, the same ones (its name seeds the generator), with a blank around."""
    @functools.wraps(make)
    def padded(rng):
        return f' {make(rng)} '
    return padded


def _texts(make):
    """The (texts,) of a column of COLUMN texts of make(rng), made when first asked for."""
    def arguments():
        rng = random.Random(make.__name__)
        return ([make(rng) for _ in range(COLUMN)],)
    return functools.update_wrapper(arguments, make)


# polars and pyarrow refuse texts with whitespace around; fastnumbers and float() take them.
_ENGINES_REFUSE = ('polars', 'pyarrow')
_DECIMALS = _texts(_short_decimals)
_SEVENTEEN = _texts(_seventeen_digits)
_INTEGERS = _texts(_integers)
_PADDED_DECIMALS = _texts(_padded(_short_decimals))
_PADDED_INTEGERS = _texts(_padded(_integers))


def _column_case(function, label, texts, role='column', refused_by=()):
    return Case(function, label, texts, role=role, counted=True, column=COLUMN,
                refused_by=refused_by)


def _long(function, label, *args, points=LONG, floor_points=0):
    return Case(function, label, args, long=True, points=points, floor_points=floor_points)


CASES = [
    *[case for name in ('to_upper', 'to_lower', 'to_upper_copy') for case in (
        Case(name, 'small', ('Hello, World!',)),
        _long(name, 'long', _TEXT),
    )],
    *[case for name in ('trim', 'trim_copy') for case in (
        Case(name, 'small', ('  hello world \n',)),
        _long(name, 'long', _PADDED),
    )],
    Case('trim_left', 'small', ('  hello world',)),
    _long('trim_left', 'long', _PADDED),
    Case('trim_right', 'small', ('hello world \n',)),
    _long('trim_right', 'long', _PADDED),

    Case('find_first', 'small', ('hello world', 'wor')),
    Case('find_first', 'not found', ('hello world', 'xyz')),
    _long('find_first', 'long', _TAIL, 'zebra'),
    Case('find_last', 'small', ('hello world', 'o')),
    Case('find_last', 'not found', ('hello world', 'xyz')),
    _long('find_last', 'long', _HEAD, 'zebra'),
    Case('find_nth', 'small n=2', ('a,b,c,d', ',', 2)),
    Case('find_nth', 'not found', ('a,b,c,d', ';', 0)),
    _long('find_nth', 'long n=1', _ENDS, 'zebra', 1),

    Case('replace_all', 'small', ('a-b-c-d', '-', '+')),
    _long('replace_all', 'long', _TEXT, ' ', '_'),
    Case('replace_first', 'small', ('hello world', 'o', '0')),
    Case('replace_first', 'not found', ('hello world', 'z', '0')),
    _long('replace_first', 'long', _MID, 'zebra', 'ZEBRA'),
    Case('replace_last', 'small', ('path/to/file.txt', '.', '_')),
    Case('replace_last', 'not found', ('path/to/file', '.', '_')),
    _long('replace_last', 'long', _MID, 'zebra', 'ZEBRA'),
    Case('erase_all', 'small', ('a,b,c,d', ',')),
    _long('erase_all', 'long', _TEXT, ' '),

    Case('starts_with', 'small', ('hello world', 'hello')),
    Case('starts_with', 'false', ('hello world', 'help')),
    _long('starts_with', 'long', _TEXT, _TEXT[:-1]),
    Case('ends_with', 'small', ('file.txt', '.txt')),
    Case('ends_with', 'false', ('file.txt', '.csv')),
    _long('ends_with', 'long', _TEXT, _TEXT[1:]),
    Case('equals', 'small', ('hello world', _distinct('hello world'))),
    Case('equals', 'false', ('hello world', 'hello wordl')),
    _long('equals', 'long', _TEXT, _distinct(_TEXT)),
    Case('icequals', 'small', ('Hello World', 'hELLO wORLD')),
    # Both texts are lowered, the floor lowers one: per code point read, that is equal work.
    _long('icequals', 'long', _TEXT, _TEXT.upper(), points=2 * LONG, floor_points=LONG),

    Case('is_alpha', 'small', ('HelloWorld',)),
    Case('is_alpha', 'false', ('Hello World',)),
    _long('is_alpha', 'long', _LETTERS),
    Case('is_punct', 'small', ('!',)),
    Case('is_punct', 'false', ('a',)),
    Case('is_any_of', 'small', ('hello, world', ',;!?')),
    Case('is_any_of', 'false', ('hello world', ',;!?')),
    _long('is_any_of', 'long s2', '!', _TEXT[:-1] + '!'),
    *_disjoint_cases(),

    Case('is_num', 'number', ('3.14159',), role='number', counted=True),
    Case('is_num', 'underscores', (' 1_000.5 ',), role='number', counted=True),
    Case('is_num', '3.14', ('3.14',), role='number', counted=True),
    Case('is_num', '1_000.5', ('1_000.5',), role='number', counted=True),
    Case('is_num', '17 digits', (_SEVENTEEN_DIGITS,), role='number', counted=True),
    Case('is_num', 'not a number', ('abc',), role='not a number', counted=True),
    *[Case('is_num', label, (text,), role='digits', counted=True)
      for label, text in _DIGIT_TEXTS.items()],
    *[Case('is_num', label, (text,), role='long number', counted=True)
      for label, text in _LONG_NUMBERS.items()],

    Case('transmute_int', 'small', ('12345',), role='small int', counted=True),
    # int() does the work here: the goals are those of one call, and against fastnumbers.
    Case('transmute_int', f'{DIGITS} digits', ('0' * (DIGITS - 5) + '12345',),
         role='int digits', counted=True),
    Case('transmute_double', 'small', ('3.14159',), role='plain decimal', counted=True),
    Case('transmute_double', '3.14', ('3.14',), role='plain decimal', counted=True),
    Case('transmute_double', '17 digits', (_SEVENTEEN_DIGITS,), role='plain decimal',
         counted=True),
    Case('transmute_double', 'underscores', (' 1_000.5 ',), role='plain decimal', counted=True),
    *[Case('transmute_double', label, (text,), role='digits', counted=True)
      for label, text in _DIGIT_TEXTS.items()],
    *[Case('transmute_double', label, (text,), role='long number', counted=True)
      for label, text in _LONG_NUMBERS.items()],
    Case('transmute_string', 'int', (12345,)),
    Case('transmute_string', 'float', (3.14159,)),
    Case('transmute_bool', 'first word', ('True',)),
    Case('transmute_bool', 'last word', ('off',)),

    # The instructions per text are judged on the 'column reference' inputs.
    _column_case('is_num_each', 'short decimals', _DECIMALS, role='column reference'),
    _column_case('is_num_each', '17 digits', _SEVENTEEN),
    _column_case('is_num_each', 'padded', _PADDED_DECIMALS, refused_by=_ENGINES_REFUSE),
    _column_case('transmute_double_each', 'short decimals', _DECIMALS, role='column reference'),
    _column_case('transmute_double_each', '17 digits', _SEVENTEEN),
    _column_case('transmute_double_each', 'integers', _INTEGERS),
    _column_case('transmute_double_each', 'padded', _PADDED_DECIMALS,
                 refused_by=_ENGINES_REFUSE),
    _column_case('transmute_int_each', 'integers', _INTEGERS, role='column reference'),
    _column_case('transmute_int_each', 'padded', _PADDED_INTEGERS, refused_by=_ENGINES_REFUSE),
]

# The roles whose inputs are long or not one call's work: the per-call table leaves them out.
_NOT_PER_CALL = ('digits', 'long number', 'disjoint')


def per_call(case):
    """Whether the per-call table counts the case (calls.written): every short input of a
    function of one text, those that the goals of one call and of the peer judge among them."""
    return not case.long and not case.column and case.role not in _NOT_PER_CALL


assert set(SPECS) == {case.function for case in CASES}, (
    f'bench/cases.py: every Spec needs a Case and every Case a Spec; without a Case: '
    f'{sorted(set(SPECS) - {case.function for case in CASES})}, without a Spec: '
    f'{sorted({case.function for case in CASES} - set(SPECS))}')

_ROOT = pathlib.Path(__file__).resolve().parent.parent


def _declared():
    """(module, name) of every function the module descriptions declare, and the
    description (its path from the tree's root) that declares it."""
    declared = {}
    for path in sorted((_ROOT / 'modules').glob('*/*.toml')):
        with open(path, 'rb') as f:
            description = tomllib.load(f)
        for fn in description['function']:
            declared[(description['module'], fn['name'])] = path.relative_to(_ROOT).as_posix()
    return declared


def _unspecified():
    """What a Spec is missing for, or is there for without a declared function."""
    declared = _declared()
    specified = {(spec.module, spec.name) for spec in SPECS.values()}
    return ([f'quenfold.{module}.{name}, which {declared[module, name]} declares, has no Spec '
             f'in bench/cases.py' for module, name in sorted(declared.keys() - specified)]
            + [f'bench/cases.py has a Spec for quenfold.{module}.{name}, which no module '
               f'description declares' for module, name in sorted(specified - declared.keys())])


_UNSPECIFIED = _unspecified()
assert not _UNSPECIFIED, '; '.join(_UNSPECIFIED)
