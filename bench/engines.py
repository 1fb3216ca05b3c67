"""The column engines users reach for to turn a column of texts into numbers, as peers of the
column forms: polars and pyarrow (the dependency group bench-columns of pyproject.toml).

Each engine is timed from a Python list of texts to a Python list of results, as the column
form is, and, to show how much of its cost the list is, to its own typed column (`typed`).
Both run on one thread: polars reads POLARS_MAX_THREADS when it is imported, so this module
sets it first and checks that it took.  They are imported on first use only: they are large,
and the counting children under callgrind never need them.
"""

import os
from dataclasses import dataclass
from typing import Callable

# (function, engine, variant): what is timed, as the user writes it.
TEXTS = {
    ('is_num_each', 'polars', ''):
        'pl.Series(texts).cast(pl.Float64, strict=False).is_not_null().to_list()',
    ('is_num_each', 'polars', 'typed'):
        'pl.Series(texts).cast(pl.Float64, strict=False).is_not_null()',
    ('transmute_double_each', 'polars', ''): 'pl.Series(texts).cast(pl.Float64).to_list()',
    ('transmute_double_each', 'polars', 'typed'): 'pl.Series(texts).cast(pl.Float64)',
    ('transmute_double_each', 'pyarrow', ''):
        'pc.cast(pa.array(texts), pa.float64()).to_pylist()',
    ('transmute_double_each', 'pyarrow', 'typed'): 'pc.cast(pa.array(texts), pa.float64())',
    # transmute_int reads the 32-bit range, and so do these casts.
    ('transmute_int_each', 'polars', ''): 'pl.Series(texts).cast(pl.Int32).to_list()',
    ('transmute_int_each', 'polars', 'typed'): 'pl.Series(texts).cast(pl.Int32)',
    ('transmute_int_each', 'pyarrow', ''): 'pc.cast(pa.array(texts), pa.int32()).to_pylist()',
    ('transmute_int_each', 'pyarrow', 'typed'): 'pc.cast(pa.array(texts), pa.int32())',
}
NAMES = ('polars', 'pyarrow')
# The keys of a row's engine figures, in the order the tables show them.
KEYS = ('polars', 'pyarrow', 'polars typed', 'pyarrow typed')


@dataclass(frozen=True)
class Engine:
    name: str  # 'polars' or 'pyarrow'
    key: str  # the name, and ' typed' for the variant that stops at the typed column
    text: str
    function: Callable  # of the texts
    as_list: Callable  # its result as a Python list, for the check against quenfold's


_loaded = {}


def load_polars():
    if 'polars' not in _loaded:
        os.environ['POLARS_MAX_THREADS'] = '1'
        try:
            import polars
        except ImportError:
            polars = None
        if polars is not None and polars.thread_pool_size() != 1:
            raise RuntimeError('polars was imported before POLARS_MAX_THREADS=1 was set: it '
                               f'runs {polars.thread_pool_size()} threads')
        _loaded['polars'] = polars
    return _loaded['polars']


def load_pyarrow():
    if 'pyarrow' not in _loaded:
        try:
            import pyarrow
            import pyarrow.compute
        except ImportError:
            pyarrow = None
        else:
            pyarrow.set_cpu_count(1)
            pyarrow.set_io_thread_count(1)
        _loaded['pyarrow'] = pyarrow
    return _loaded['pyarrow']


def _identity(result):
    return result


def _polars_engines(pl, function):
    dtype = pl.Int32 if function == 'transmute_int_each' else pl.Float64
    if function == 'is_num_each':
        def typed(texts):
            return pl.Series(texts).cast(pl.Float64, strict=False).is_not_null()

        def listed(texts):
            return pl.Series(texts).cast(pl.Float64, strict=False).is_not_null().to_list()
    else:
        def typed(texts):
            return pl.Series(texts).cast(dtype)

        def listed(texts):
            return pl.Series(texts).cast(dtype).to_list()
    return {'': (listed, _identity), 'typed': (typed, pl.Series.to_list)}


def _pyarrow_engines(pa, function):
    if function == 'is_num_each':  # a cast refuses the whole column: no test of each text
        return {}
    pc = pa.compute
    dtype = pa.int32() if function == 'transmute_int_each' else pa.float64()

    def typed(texts):
        return pc.cast(pa.array(texts), dtype)

    def listed(texts):
        return pc.cast(pa.array(texts), dtype).to_pylist()
    return {'': (listed, _identity), 'typed': (typed, lambda array: array.to_pylist())}


def of(function):
    """{key: Engine} of the engines installed for a column form, in the order of KEYS."""
    found = {}
    for name, load, make in (('polars', load_polars, _polars_engines),
                             ('pyarrow', load_pyarrow, _pyarrow_engines)):
        module = load()
        if module is None:
            continue
        for variant, (run, as_list) in make(module, function).items():
            key = f'{name} {variant}'.strip()
            found[key] = Engine(name, key, TEXTS[function, name, variant], run, as_list)
    return {key: found[key] for key in KEYS if key in found}


def versions():
    """{engine: version} of the engines installed."""
    modules = {'polars': load_polars(), 'pyarrow': load_pyarrow()}
    return {name: module.__version__ for name, module in modules.items() if module is not None}


def texts(function):
    """{key: what is timed} of a column form's engines, whether installed or not."""
    return {f'{name} {variant}'.strip(): text for (of_function, name, variant), text
            in TEXTS.items() if of_function == function}
