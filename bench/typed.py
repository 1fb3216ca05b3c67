"""The typed columns' goals: the column forms on the columns the engines hold, to a typed
column, beside the engines' own casts, pd.to_numeric, fastnumbers.try_array and the floor.

    python bench/typed.py [--check] [--quick] [--no-count] [--jobs N] [--json FILE]

Each row is a column form, an input (short decimals '%d.%02d', 17-digit reprs, integers)
and the column it is handed (a polars Series, a pyarrow array, a pandas 3 str Series, a
Python list with typed=True), on VALUES texts; each figure is per value.  Times: the
minimum of several calls, side by side in one run, one thread (POLARS_MAX_THREADS=1,
OPENBLAS_NUM_THREADS=1).  Instructions (callgrind, unless --no-count): the steady cost of a
call, without its first call's one-time costs (an engine's lazy set-up, the first use of a
type): a child that builds the input, imports the modules its call needs and calls
WARM_CALLS times, minus one that calls once, over WARM_CALLS - 1 calls of VALUES values;
--jobs children at a time, each instrumented only from its first call on (typed_floor's
start_instrumentation, where callgrind's header was there to build it with), so that the
imports run at valgrind's uninstrumented speed.
The floor is a bare C++ loop (typed_floor.cpp, built by native.py) that reads the same column
and parses each text with fast_float (std::from_chars for integers) into a buffer.  Then the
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
import time
from concurrent.futures import ThreadPoolExecutor

os.environ.setdefault('POLARS_MAX_THREADS', '1')
os.environ.setdefault('OPENBLAS_NUM_THREADS', '1')

import native
from callgrind import VALGRIND_JOBS

HERE = os.path.dirname(os.path.abspath(__file__))
VALUES = 100_000
WARM_CALLS = 3  # calls of the counting child; the one that calls once is subtracted
FUNCTIONS = {  # column form: its inputs
    'transmute_double_each': ('short', 'repr17', 'integers'),
    'transmute_int_each': ('integers',),
    'is_num_each': ('short', 'repr17', 'integers'),
}
COLUMNS = ('polars', 'pyarrow', 'pandas', 'list')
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


def column_of(kind, texts):
    """The texts as the column of `kind`, importing that engine only."""
    if kind == 'polars':
        import polars as pl
        return pl.Series(texts, dtype=pl.String)
    if kind == 'pyarrow':
        import pyarrow as pa
        return pa.array(texts, type=pa.string())
    if kind == 'pandas':
        import pandas as pd
        return pd.Series(texts, dtype='str')
    return texts


def names_of(function, kind):
    """The contenders of a row: quenfold, the floor and the engines' ways."""
    if kind == 'list':
        return ('quenfold', 'floor', 'try_array', 'polars from list')
    if kind == 'polars' or function != 'is_num_each':  # pyarrow's cast refuses the whole column
        return ('quenfold', 'floor', 'to_numeric' if kind == 'pandas' else 'cast')
    return ('quenfold', 'floor')


def contender(function, kind, name):
    """The call of the column that `name` makes, importing only the modules it needs (a
    counting child imports no more than its call uses)."""
    integer = function == 'transmute_int_each'
    if name in ('quenfold', STRICT_FALSE):
        from quenfold import Glyphwork, Transmute
        form = getattr(Glyphwork if function == 'is_num_each' else Transmute, function)
        if name == STRICT_FALSE:
            return lambda c: form(c, strict=False)
        return (lambda c: form(c, typed=True)) if kind == 'list' else form
    if name == 'floor':
        typed_floor, floor_kind = native.floor(), native.KIND[function]
        if kind == 'list':
            return lambda c: typed_floor.from_list(c, floor_kind)
        if kind == 'pyarrow':
            return lambda c: typed_floor.from_array(c.__arrow_c_array__(), floor_kind)
        return lambda c: typed_floor.from_stream(c.__arrow_c_stream__(), floor_kind)
    if name == 'try_array':
        import fastnumbers
        import numpy as np
        if function == 'is_num_each':
            return lambda c: ~np.isnan(fastnumbers.try_array(
                c, dtype=np.float64, on_fail=np.nan, on_type_error=np.nan))
        dtype = np.int32 if integer else np.float64
        return lambda c: fastnumbers.try_array(c, dtype=dtype)
    if name == 'to_numeric':
        import pandas as pd
        return pd.to_numeric
    if kind == 'pyarrow':  # the cast
        import pyarrow as pa
        import pyarrow.compute as pc
        dtype = pa.int32() if integer else pa.float64()
        return lambda c: pc.cast(c, dtype)
    import polars as pl  # the cast, of a polars column or of a list made one
    made = (lambda c: pl.Series(c)) if name == 'polars from list' else (lambda c: c)
    if function == 'is_num_each':
        return lambda c: made(c).cast(pl.Float64, strict=False).is_not_null()
    dtype = pl.Int32 if integer else pl.Float64
    return lambda c: made(c).cast(dtype)


def contenders(function, kind):
    """{name: call of the column} of a row."""
    return {name: contender(function, kind, name) for name in names_of(function, kind)}


def per_value_ns(call, column, n, quick):
    rounds = 3 if quick else 9
    best = float('inf')
    for _ in range(rounds):
        start = time.perf_counter()
        call(column)
        best = min(best, time.perf_counter() - start)
    return best / n * 1e9


# --- counting under callgrind ---

def child(function, case, kind, name, calls):
    """Builds the input, imports what the call needs, calls `name` `calls` times."""
    gc.disable()
    column = column_of(kind, texts_of(case, VALUES))
    call = contender(function, kind, name)
    native.floor().start_instrumentation()
    for _ in range(int(calls)):
        call(column)
    sys.stdout.flush()
    os._exit(0)


def counted(function, case, kind, name, calls):
    # Uninstrumented until the child starts the instrumentation before its calls, where the
    # floor's build can (else from the start: the subtraction cancels the rest either way).
    at_start = 'no' if native.floor().start_instrumentation() else 'yes'
    done = subprocess.run(
        ['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null',
         f'--instr-atstart={at_start}', sys.executable, __file__, '--child', function, case,
         kind, name, str(calls)],
        capture_output=True, text=True)
    found = re.search(r'Collected : (\d+)', done.stderr)
    if not found:
        raise RuntimeError(f'callgrind gave no count for {function} {case} {kind} {name}:\n'
                           + done.stderr[-2000:])
    return int(found.group(1))


def count_all(rows, jobs):
    """{(function, case, kind, name): instructions per value of a warm call}."""
    native.floor()  # built once, here: the children find it through the environment
    runs = [(f, c, k, n, calls) for f, c, k, names in rows for n in names
            for calls in (1, WARM_CALLS)]
    with ThreadPoolExecutor(jobs) as pool:
        totals = dict(zip(runs, pool.map(lambda run: counted(*run), runs)))
    return {(f, c, k, n): (totals[f, c, k, n, WARM_CALLS] - totals[f, c, k, n, 1])
            / ((WARM_CALLS - 1) * VALUES) for f, c, k, names in rows for n in names}


# --- the other goals ---

def strict_cost(quick):
    """strict=False over strict=True in time, on the row STRICT_ROW names, where every text
    converts."""
    function, case, kind = STRICT_ROW
    column = column_of(kind, texts_of(case, VALUES))
    strict = per_value_ns(contender(function, kind, 'quenfold'), column, VALUES, quick)
    lenient = per_value_ns(contender(function, kind, STRICT_FALSE), column, VALUES, quick)
    return lenient / strict


def peak_memory(n):
    """The call's peak above the memory held before it, and the result's size, in a child."""
    code = f'''
import os, sys
import pyarrow as pa
from quenfold import Transmute
sys.path.insert(0, {HERE!r})
from typed import texts_of
# One chunk of 100,000 texts, {n} // 100,000 times: the column's buffers are one chunk's.
column = pa.chunked_array([pa.array(texts_of("short", 100_000))] * ({n} // 100_000))
def status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field))
# The process's peak so far (the imports', the texts') is set back to what it holds now, so
# that the peak read after the call is the call's own.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS:")
result = Transmute.transmute_double_each(column)
print(status("VmHWM:") - before, len(result) * 8)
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


STRICT_LIMIT = 1.05  # strict=False over strict=True, every text converting
STRICT_FALSE = 'strict=False'  # the contender: quenfold's call with strict=False
STRICT_ROW = ('transmute_double_each', 'short', 'pyarrow')  # where strict=False is measured
MEMORY_VALUES = 10**7
MEMORY_SLACK = 2**20  # the call's peak, beyond its result
SCALING_LIMIT = 1.3
# The goals of the typed columns, as the record of a run keeps them beside the others'.
GOALS = {
    'typed cast': "typed columns on an existing Arrow column (polars, pyarrow): quenfold <= "
                  f"{LIMITS['cast']} x the engine's own cast, instructions per value",
    'typed to_numeric': "typed columns on a pandas 3 str Series: quenfold <= "
                        f"{LIMITS['to_numeric']} x pd.to_numeric, instructions per value",
    'typed try_array': "typed columns from a Python list: quenfold <= "
                       f"{LIMITS['try_array']} x fastnumbers.try_array, instructions per value",
    'typed polars from list': "typed columns from a Python list: quenfold <= "
                              f"{LIMITS['polars from list']} x pl.Series(texts).cast(...), "
                              "instructions per value",
    'typed floor': f"typed columns: quenfold <= {LIMITS['floor']} x the floor (a bare loop of "
                   "fast_float over the same input into a buffer), instructions per value",
    'typed strict': f'typed columns: strict=False <= {STRICT_LIMIT} x strict=True, '
                    'instructions per value, on a column where every text converts',
    'typed memory': f'typed columns: the peak memory of a call at {MEMORY_VALUES:,} values <= '
                    f'the result + {MEMORY_SLACK // 2**20} MiB',
    'typed scaling': f'typed columns: the time per value from 10**3 to 10**7 values <= '
                     f'{SCALING_LIMIT} x its figure at 10**5',
}


def measure(quick=False, count=True, jobs=VALGRIND_JOBS):
    """The typed columns' figures, as a record of a run keeps them (see judge)."""
    rows = []
    for function, cases in FUNCTIONS.items():
        for case in cases:
            texts = texts_of(case, VALUES)
            for kind in COLUMNS:
                column = column_of(kind, texts)
                calls = contenders(function, kind)
                rows.append({'function': function, 'case': case, 'column': kind,
                             'ns': {name: per_value_ns(call, column, VALUES, quick)
                                    for name, call in calls.items()},
                             'instructions': {}})
    if count:
        counts = count_all([(row['function'], row['case'], row['column'], tuple(row['ns']))
                            for row in rows], jobs)
        for row in rows:
            row['instructions'] = {name: counts[row['function'], row['case'], row['column'],
                                                name] for name in row['ns']}
        # The same row with strict=False, over its quenfold figure counted above.
        lenient = count_all([(*STRICT_ROW, (STRICT_FALSE,))], jobs)[(*STRICT_ROW, STRICT_FALSE)]
        strict_counted = lenient / counts[(*STRICT_ROW, 'quenfold')]
    peak, result = peak_memory(MEMORY_VALUES)
    return {'values': VALUES, 'warm_calls': WARM_CALLS, 'counted': count, 'rows': rows,
            'strict_false': strict_cost(quick),
            'strict_false_instructions': strict_counted if count else None,
            'memory_values': MEMORY_VALUES, 'peak': peak,
            'result': result, 'scaling': {str(n): v for n, v in scaling(quick).items()}}


def ratios(row, name):
    """quenfold over `name` in a row: (instructions or None, time)."""
    ir, ns = row['instructions'], row['ns']
    by_count = ir['quenfold'] / ir[name] if ir.get(name) else None
    return by_count, ns['quenfold'] / ns[name]


def _check(goal, function, case, value, limit):
    import goals

    return goals.Check(goal, function, case, value, limit, value <= limit)


def judge(typed):
    """The checks of the typed columns' goals (goals.Check): the ratios in instructions per
    value, in time where the run counted none."""
    checks = []
    for row in typed['rows']:
        for name in row['ns']:
            if name != 'quenfold':
                by_count, by_time = ratios(row, name)
                goal = 'typed ' + ('floor' if name == 'floor' else name)
                checks.append(_check(goal, row['function'], f'{row["case"]} {row["column"]}',
                                     by_time if by_count is None else by_count, LIMITS[name]))
    function, case, kind = STRICT_ROW
    strict_counted = typed.get('strict_false_instructions')
    checks.append(_check('typed strict', function, f'{case} {kind}',
                         typed['strict_false'] if strict_counted is None else strict_counted,
                         STRICT_LIMIT))
    checks.append(_check('typed memory', 'transmute_double_each',
                         f'short pyarrow, {typed["memory_values"]:,} values (MiB)',
                         typed['peak'] / 2**20, (typed['result'] + MEMORY_SLACK) / 2**20))
    checks += [_check('typed scaling', 'transmute_double_each', f'short pyarrow, {int(n):,} values',
                      value, SCALING_LIMIT) for n, value in typed['scaling'].items()]
    return checks


def report(typed, checks):
    """The table and the other figures as printed."""
    lines = [f'Typed columns: per value, {typed["values"]:,} values; instructions (callgrind, '
             f'warm calls) and ns; ratio = quenfold over the other, with its goal']
    for row in typed['rows']:
        lines.append(f'\n{row["function"]} {row["case"]} {row["column"]}')
        for name, ns in row['ns'].items():
            ir = row['instructions'].get(name)
            line = f'  {name:<17} {float("nan") if ir is None else ir:>8.0f} Ir {ns:>8.1f} ns'
            if name != 'quenfold':
                by_count, by_time = ratios(row, name)
                shown = ([] if by_count is None else [f'{by_count:.2f}x Ir']) + \
                    [f'{by_time:.2f}x ns']
                judged = by_time if by_count is None else by_count
                verdict = 'holds' if judged <= LIMITS[name] else 'FAILS'
                line += f'   {", ".join(shown)}  (goal <= {LIMITS[name]}: {verdict})'
            lines.append(line)
    strict_counted = typed.get('strict_false_instructions')
    lines.append(f'\nstrict=False over strict=True, every text converting: '
                 + ('' if strict_counted is None else f'{strict_counted:.3f}x Ir, ')
                 + f'{typed["strict_false"]:.3f}x ns (goal <= {STRICT_LIMIT})')
    lines.append(f'peak memory of a call at {typed["memory_values"]:,} values: '
                 f'{typed["peak"] / 2**20:.1f} MiB above what it held before, the result '
                 f'{typed["result"] / 2**20:.1f} MiB (goal: the result + '
                 f'{MEMORY_SLACK // 2**20} MiB)')
    lines.append('time per value over its figure at 10**5: ' +
                 ', '.join(f'{int(n):,}: {v:.2f}' for n, v in typed['scaling'].items()) +
                 f' (goal <= {SCALING_LIMIT})')
    failing = [c for c in checks if not c.holds]
    lines.append(f'\n{len(failing)} of {len(checks)} typed goal checks fail' + ''.join(
        f'\n  {c.function} {c.case}: {c.goal} {c.value:.2f} > {c.limit:g}' for c in failing))
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--check', action='store_true', help='exit 1 when a goal fails')
    parser.add_argument('--quick', action='store_true', help='fewer timing rounds')
    parser.add_argument('--no-count', action='store_true', help='times only, no callgrind')
    parser.add_argument('--jobs', type=int, default=VALGRIND_JOBS, help='valgrind runs at a time')
    parser.add_argument('--json', metavar='FILE', help='write the figures and checks as JSON')
    parser.add_argument('--child', nargs=5, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        child(*options.child)
    typed = measure(options.quick, not options.no_count, options.jobs)
    checks = judge(typed)
    print(report(typed, checks))
    if options.json:
        with open(options.json, 'w') as f:
            json.dump({**typed, 'goals': [c.as_dict() for c in checks]}, f, indent=1)
    if options.check and any(not c.holds for c in checks):
        sys.exit(1)


if __name__ == '__main__':
    main()
