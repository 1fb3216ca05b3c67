"""The typed columns' goals: the column forms on the columns the engines hold, to a typed
column, beside the engines' own casts, pd.to_numeric, fastnumbers.try_array and the floor.

    python bench/typed.py [--check] [--quick] [--no-count] [--jobs N] [--json FILE]

Each row is a column form, an input (short decimals '%d.%02d', 17-digit reprs, integers)
and the column it is handed (a polars Series, a pyarrow array, a pandas 3 str Series, a
Python list with typed=True), on VALUES texts; each figure is per value.  Times: the
minimum of several calls, side by side in one run, one thread (POLARS_MAX_THREADS=1,
OPENBLAS_NUM_THREADS=1).  Instructions (callgrind, unless --no-count): a child that builds
the input, imports every module and calls once, minus one that does all but the call.
The floor is a bare C++ loop (typed_floor.cpp, built here) that reads the same column and
parses each text with fast_float (std::from_chars for integers) into a buffer.  Then the
cost of strict=False, the call's peak memory at 10**7 values and the cost per value from
10**3 to 10**7.  --check exits with status 1 when a goal fails.
"""

import argparse
import gc
import json
import os
import random
import re
import subprocess
import sys
import sysconfig
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

os.environ.setdefault('POLARS_MAX_THREADS', '1')
os.environ.setdefault('OPENBLAS_NUM_THREADS', '1')

HERE = os.path.dirname(os.path.abspath(__file__))
VALUES = 100_000
FUNCTIONS = {  # column form: its inputs
    'transmute_double_each': ('short', 'repr17', 'integers'),
    'transmute_int_each': ('integers',),
    'is_num_each': ('short', 'repr17', 'integers'),
}
COLUMNS = ('polars', 'pyarrow', 'pandas', 'list')
FLOOR_KIND = {'transmute_double_each': 0, 'transmute_int_each': 1, 'is_num_each': 2}
# The goals: quenfold's figure over the other's, at most.
LIMITS = {'cast': 0.5, 'to_numeric': 0.05, 'try_array': 0.5, 'polars from list': 0.5,
          'floor': 1.2}


def texts_of(case, n, seed=27):
    rng = random.Random(seed)
    if case == 'short':
        return [f'{rng.randrange(10**6)}.{rng.randrange(100):02d}' for _ in range(n)]
    if case == 'repr17':
        return [repr(rng.uniform(1, 10) * 10.0 ** rng.randrange(-8, 8)) for _ in range(n)]
    return [str(rng.randrange(-2**31, 2**31)) for _ in range(n)]


def build_floor():
    """typed_floor, compiled into a temporary folder with the interpreter's headers."""
    folder = tempfile.mkdtemp(prefix='typed-floor-')
    target = os.path.join(folder, 'typed_floor' + sysconfig.get_config_var('EXT_SUFFIX'))
    compiler = os.environ.get('CXX', 'g++')
    subprocess.run([compiler, '-std=c++20', '-O2', '-shared', '-fPIC',
                    '-I' + sysconfig.get_paths()['include'], os.path.join(HERE, 'typed_floor.cpp'),
                    '-o', target], check=True)
    return folder


def column_of(kind, texts):
    import pandas as pd
    import polars as pl
    import pyarrow as pa
    return {'polars': lambda: pl.Series(texts, dtype=pl.String),
            'pyarrow': lambda: pa.array(texts, type=pa.string()),
            'pandas': lambda: pd.Series(texts, dtype='str'),
            'list': lambda: texts}[kind]()


def contenders(function, kind):
    """{name: call of the column}: quenfold, the floor and the engines' ways."""
    import fastnumbers
    import numpy as np
    import pandas as pd
    import polars as pl
    import pyarrow as pa
    import pyarrow.compute as pc
    import typed_floor

    from quenfold import Glyphwork, Transmute
    form = getattr(Glyphwork if function == 'is_num_each' else Transmute, function)
    integer = function == 'transmute_int_each'
    found = {}
    if kind == 'list':
        found['quenfold'] = lambda c: form(c, typed=True)
        found['floor'] = lambda c: typed_floor.from_list(c, FLOOR_KIND[function])
        dtype = np.int32 if integer else np.float64
        if function == 'is_num_each':
            found['try_array'] = lambda c: ~np.isnan(fastnumbers.try_array(
                c, dtype=np.float64, on_fail=np.nan, on_type_error=np.nan))
            found['polars from list'] = lambda c: pl.Series(c).cast(
                pl.Float64, strict=False).is_not_null()
        else:
            found['try_array'] = lambda c: fastnumbers.try_array(c, dtype=dtype)
            found['polars from list'] = lambda c: pl.Series(c).cast(
                pl.Int32 if integer else pl.Float64)
        return found
    found['quenfold'] = form
    if kind == 'pyarrow':
        found['floor'] = lambda c: typed_floor.from_array(c.__arrow_c_array__(),
                                                          FLOOR_KIND[function])
    else:
        found['floor'] = lambda c: typed_floor.from_stream(c.__arrow_c_stream__(),
                                                           FLOOR_KIND[function])
    if kind == 'polars':
        if function == 'is_num_each':
            found['cast'] = lambda c: c.cast(pl.Float64, strict=False).is_not_null()
        else:
            found['cast'] = lambda c: c.cast(pl.Int32 if integer else pl.Float64)
    elif kind == 'pyarrow' and function != 'is_num_each':  # a cast refuses the whole column
        found['cast'] = lambda c: pc.cast(c, pa.int32() if integer else pa.float64())
    elif kind == 'pandas' and function != 'is_num_each':
        found['to_numeric'] = pd.to_numeric
    return found


def per_value_ns(call, column, n, quick):
    rounds = 3 if quick else 9
    best = float('inf')
    for _ in range(rounds):
        start = time.perf_counter()
        call(column)
        best = min(best, time.perf_counter() - start)
    return best / n * 1e9


# --- counting under callgrind ---

def child(function, case, kind, name, floor_dir):
    """Builds the input, imports everything, calls `name` once (or not, for 'none')."""
    sys.path.insert(0, floor_dir)
    gc.disable()
    column = column_of(kind, texts_of(case, VALUES))
    calls = contenders(function, kind)
    if name != 'none':
        calls[name](column)
    sys.stdout.flush()
    os._exit(0)


def counted(function, case, kind, name, floor_dir):
    done = subprocess.run(
        ['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null', sys.executable, '-P',
         __file__, '--child', function, case, kind, name, floor_dir],
        capture_output=True, text=True)
    found = re.search(r'Collected : (\d+)', done.stderr)
    if not found:
        raise RuntimeError(f'callgrind gave no count for {function} {case} {kind} {name}:\n'
                           + done.stderr[-2000:])
    return int(found.group(1))


def count_all(rows, floor_dir, jobs):
    """{(function, case, kind, name): instructions per value}."""
    runs = sorted({(f, c, k, n) for f, c, k, names in rows for n in (*names, 'none')})
    with ThreadPoolExecutor(jobs) as pool:
        totals = dict(zip(runs, pool.map(lambda run: counted(*run, floor_dir), runs)))
    return {(f, c, k, n): (total - totals[f, c, k, 'none']) / VALUES
            for (f, c, k, n), total in totals.items() if n != 'none'}


# --- the other goals ---

def strict_cost(quick):
    """strict=False over strict=True on a column where every text converts."""
    import pyarrow as pa

    from quenfold import Transmute
    column = pa.array(texts_of('short', VALUES))
    strict = per_value_ns(Transmute.transmute_double_each, column, VALUES, quick)
    lenient = per_value_ns(lambda c: Transmute.transmute_double_each(c, strict=False), column,
                           VALUES, quick)
    return lenient / strict


def peak_memory(n):
    """The call's peak above the memory held before it, and the result's size, in a child."""
    code = f'''
import os, resource, sys
import pyarrow as pa
from quenfold import Transmute
sys.path.insert(0, {HERE!r})
from typed import texts_of
chunks = [pa.array(texts_of("short", 100_000, seed)) for seed in range({n} // 100_000)]
column = pa.chunked_array(chunks)
del chunks
with open("/proc/self/statm") as f:
    before = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
result = Transmute.transmute_double_each(column)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(peak - before, len(result) * 8)
'''
    done = subprocess.run([sys.executable, '-P', '-c', code], capture_output=True, text=True,
                          check=True)
    peak, result = map(int, done.stdout.split())
    return peak, result


def scaling(quick):
    """The cost per value at 10**3 to 10**7 values, over its figure at 10**5."""
    import pyarrow as pa

    from quenfold import Transmute
    base = random.Random(5)
    figures = {}
    for exponent in range(3, 8):
        n = 10**exponent
        chunk = texts_of('short', min(n, 100_000), base.randrange(1 << 30))
        column = pa.chunked_array([pa.array(chunk)] * max(1, n // len(chunk)))
        figures[n] = per_value_ns(Transmute.transmute_double_each, column, n, quick)
    return {n: value / figures[100_000] for n, value in figures.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--check', action='store_true', help='exit 1 when a goal fails')
    parser.add_argument('--quick', action='store_true', help='fewer timing rounds')
    parser.add_argument('--no-count', action='store_true', help='times only, no callgrind')
    parser.add_argument('--jobs', type=int, default=6, help='valgrind runs at a time')
    parser.add_argument('--json', metavar='FILE', help='write the figures as JSON')
    parser.add_argument('--child', nargs=5, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        child(*options.child)
    floor_dir = build_floor()
    sys.path.insert(0, floor_dir)

    rows, times = [], {}
    for function, cases in FUNCTIONS.items():
        for case in cases:
            texts = texts_of(case, VALUES)
            for kind in COLUMNS:
                column = column_of(kind, texts)
                calls = contenders(function, kind)
                rows.append((function, case, kind, tuple(calls)))
                for name, call in calls.items():
                    times[function, case, kind, name] = per_value_ns(call, column, VALUES,
                                                                     options.quick)
    counts = {} if options.no_count else count_all(rows, floor_dir, options.jobs)

    failed = []
    print(f'per value, {VALUES:,} values; instructions (callgrind) and ns; ratio = quenfold '
          'over the other, with its goal')
    for function, case, kind, names in rows:
        print(f'\n{function} {case} {kind}')
        for name in names:
            key = (function, case, kind, name)
            line = f'  {name:<17} {counts.get(key, float("nan")):>8.0f} Ir {times[key]:>8.1f} ns'
            if name != 'quenfold':
                q = (function, case, kind, 'quenfold')
                ratios = [f'{counts[q] / counts[key]:.2f}x Ir'] if key in counts else []
                ratios.append(f'{times[q] / times[key]:.2f}x ns')
                limit = LIMITS[name]
                judged = (counts[q] / counts[key] if key in counts else times[q] / times[key])
                verdict = 'holds' if judged <= limit else 'FAILS'
                if verdict == 'FAILS':
                    failed.append(f'{function} {case} {kind}: quenfold/{name} {judged:.2f} > '
                                  f'{limit}')
                line += f'   {", ".join(ratios)}  (goal <= {limit}: {verdict})'
            print(line)

    ratio = strict_cost(options.quick)
    print(f'\nstrict=False over strict=True, every text converting: {ratio:.3f} (goal <= 1.05)')
    if ratio > 1.05:
        failed.append(f'strict=False costs {ratio:.3f}x')
    peak, result = peak_memory(10**7)
    print(f'peak memory of a call at 10**7 values: {peak / 2**20:.1f} MiB above what it held '
          f'before, the result {result / 2**20:.1f} MiB (goal: the result + 1 MiB)')
    if peak > result + 2**20:
        failed.append(f'peak memory {peak} > {result} + 1 MiB')
    scaled = scaling(options.quick)
    print('cost per value over its figure at 10**5: ' +
          ', '.join(f'10**{len(str(n)) - 1}: {v:.2f}' for n, v in scaled.items()) +
          ' (goal <= 1.3)')
    failed += [f'10**{len(str(n)) - 1} values cost {v:.2f}x' for n, v in scaled.items() if v > 1.3]
    if options.json:
        with open(options.json, 'w') as f:
            json.dump({'counts': {' '.join(k): v for k, v in counts.items()},
                       'times': {' '.join(k): v for k, v in times.items()},
                       'strict_false': ratio, 'peak': peak, 'result': result,
                       'scaling': scaled, 'failed': failed}, f, indent=1)
    print(f'\n{len(failed)} goals fail' + ''.join(f'\n  {f}' for f in failed))
    if options.check and failed:
        sys.exit(1)


if __name__ == '__main__':
    main()
