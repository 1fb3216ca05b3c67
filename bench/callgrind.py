"""Instructions per call of quenfold's function, its floor and its peer, counted by callgrind.

    python bench/callgrind.py FUNCTION [ARG ...] [--case LABEL] [--written] [--profile]

ARGs are Python expressions for the arguments, e.g.  find_first "'hello world'" "'wor'"  or
to_upper "'x' * 10**5"; without ARGs every benchmark case of FUNCTION is counted.  Each call
shape runs in the benchmark's own timing loop under valgrind, twice, with two loop counts; the
difference of the two totals divided by the difference of the counts is the cost of one
iteration, from which the cost of an empty loop iteration is subtracted.  Start-up, imports and
warm-up cancel out.  --written counts the calls as a user writes them instead (the per-call
table: `Glyphwork.to_upper(a0)` against `str.upper(a0)`, calls.written), where the timing
loop's shapes hold the function in a local variable.  --profile also lists, per call, the
functions the instructions go to.
"""

import argparse
import dataclasses
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import calls
import timing
from cases import CASES, SPECS, Case

HERE = os.path.dirname(os.path.abspath(__file__))
SHAPES = ('quenfold', 'floor', 'peer', 'library')
BASE_CALLS = 200
SHORT_CALLS = 2_000  # calls counted on a short input
LONG_CALLS = 40  # on a long one, each call hundreds of thousands of instructions
LONG_ARGUMENTS = 1_000  # arguments longer than this, together, are a long input
# valgrind runs at a time: all cores but one (the counts do not depend on it, only the run time).
VALGRIND_JOBS = max(1, (os.cpu_count() or 2) - 1)


def _arguments():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('function', choices=sorted(SPECS))
    parser.add_argument('args', nargs='*', help='Python expressions for the arguments')
    parser.add_argument('--calls', type=int,
                        help='calls counted (the difference of the two loop counts)')
    parser.add_argument('--profile', action='store_true',
                        help='also show where the instructions of a call go')
    parser.add_argument('--jobs', type=int, default=VALGRIND_JOBS, help='valgrind runs at a time')
    parser.add_argument('--child', nargs=2, metavar=('SHAPE', 'COUNT'), help=argparse.SUPPRESS)
    parser.add_argument('--texts', help=argparse.SUPPRESS)  # a child's column, as JSON
    parser.add_argument('--case', metavar='LABEL',
                        help='only the benchmark case of that label (e.g. small, long)')
    parser.add_argument('--written', action='store_true',
                        help='count the calls as a user writes them: the module attribute '
                             '(Glyphwork.to_upper(s)), the floor as written (str.upper(s)), '
                             'the peer a global function')
    return parser.parse_args()


def _cases(options):
    if options.args:
        values = tuple(eval(arg, {'__builtins__': __builtins__}) for arg in options.args)
        return [Case(options.function, 'given', values)]
    return [case for case in CASES if case.function == options.function
            and options.case in (None, case.label)]


def _shapes(case, check=True, written=False):
    """{name: (function, args, kwargs)} of the call shapes available for a case, the empty loop
    first; written: {name: (statement, namespace, arguments)} of its calls as written."""
    if written:
        found = calls.written(case)
        return {'loop': ('pass', {}, found['quenfold'][2]), **found}
    shapes = calls.shapes(case, check=check)
    found = {'loop': (len, shapes.args, {}), 'quenfold': (shapes.quenfold, shapes.args, {})}
    if shapes.floor is not None:
        found['floor'] = (*shapes.floor, {})
    if not shapes.peer_is_floor:
        found['peer'] = (*shapes.peer, {})
    if shapes.library is not None:
        found['library'] = shapes.library
    return found


def _child(options):
    """Runs one shape's timing loop COUNT times (inside valgrind)."""
    shape, count = options.child[0], int(options.child[1])
    case = _cases(options)[0]
    if options.texts:  # read, not made: making some columns costs billions of instructions
        with open(options.texts) as texts:
            case = dataclasses.replace(case, args=(json.load(texts),))
    if options.written:
        statement, namespace, args = _shapes(case, written=True)[shape]
        timer = timing.make_statement_timer(statement, namespace, args, call=shape != 'loop')
    else:
        function, args, kwargs = _shapes(case, check=False)[shape]
        timer = timing.make_timer(function, args, call=shape != 'loop', kwargs=kwargs)
    timer.timeit(count)


def _valgrind(args, case, shape, count, out_file, texts_file=None, written=False):
    texts = ['--texts', texts_file] if texts_file else []
    command = ['valgrind', '--tool=callgrind', '-q', f'--callgrind-out-file={out_file}',
               sys.executable, os.path.join(HERE, 'callgrind.py'), '--child', shape, str(count),
               '--case', case.label, *texts, *(['--written'] if written else []), '--',
               case.function, *args]
    # fastnumbers imports numpy where it is installed (the chart's dependencies bring it), and
    # OpenBLAS's worker threads then spin for as long as the scheduler lets them: a count
    # that varies by millions from run to run.  One thread starts none.
    env = dict(os.environ, PYTHONHASHSEED='0', OPENBLAS_NUM_THREADS='1', OMP_NUM_THREADS='1')
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode:
        sys.exit(f'valgrind run failed ({shape}, {count} calls):\n{done.stderr}')
    with open(out_file) as data:
        for line in data:
            if line.startswith('summary:') or line.startswith('totals:'):
                return int(line.split()[1])
    sys.exit(f'no instruction total in {out_file}')


def _functions(out_file):
    """Self instructions per function of a callgrind output file."""
    done = subprocess.run(['callgrind_annotate', '--inclusive=no', '--threshold=100', out_file],
                          capture_output=True, text=True, check=True)
    result = {}
    for line in done.stdout.splitlines():
        match = re.match(r'\s*([\d,]+)\s+\([^)]*\)\s+(.*)$', line)
        if match and 'PROGRAM TOTALS' not in line:
            name = re.sub(r'^.*?:', '', match.group(2).split(' [')[0])
            result[name] = result.get(name, 0) + int(match.group(1).replace(',', ''))
    return result


def _print_costs(costs, lines=20):
    shown = [(name, ir) for name, ir in costs.items() if abs(ir) >= 0.5]
    for name, ir in sorted(shown, key=lambda item: -abs(item[1]))[:lines]:
        print(f'    {ir:+10,.1f}  {name[:100]}')


def _delta_calls(case, calls_wanted):
    """Calls counted: a fixed number for each kind of input, so that a figure never depends on
    the machine's load; enough to dwarf run-to-run jitter, few enough for valgrind on long inputs.
    A call on a column of texts is millions of instructions, whose jitter is lost in two calls."""
    if calls_wanted:
        return calls_wanted
    if case.column:
        return 2
    size = sum(len(a) for a in case.args if isinstance(a, (str, bytes, list, tuple)))
    return LONG_CALLS if case.long or size > LONG_ARGUMENTS else SHORT_CALLS


def count(case, pool, workdir, args=(), calls_wanted=None, written=False):
    """Instructions per call of each shape of a benchmark case (or of `args` given for its
    function), or of its calls as written: ({shape: instructions}, calls counted, loop
    overhead, {(shape, count): file})."""
    shapes = _shapes(case, written=written)
    delta = _delta_calls(case, calls_wanted)
    # Warm-up before the counted calls; fewer for a long input, whose calls are long enough.
    base = min(BASE_CALLS, delta)
    texts_file = None
    if case.column and not args:
        texts_file = os.path.join(workdir, 'texts.json')
        with open(texts_file, 'w') as out:
            json.dump(case.arguments()[0], out)
    jobs = {}
    for shape in shapes:
        for n in (base, base + delta):
            out_file = os.path.join(workdir, f'{shape}.{n}.out')
            jobs[shape, n] = (pool.submit(_valgrind, args, case, shape, n, out_file, texts_file,
                                          written), out_file)
    totals = {key: future.result() for key, (future, _) in jobs.items()}
    per_iteration = {s: (totals[s, base + delta] - totals[s, base]) / delta for s in shapes}
    loop = per_iteration.pop('loop')
    per_call = {s: ir - loop for s, ir in per_iteration.items()}
    files = {(shape, 'low' if n == base else 'high'): out_file
             for (shape, n), (_, out_file) in jobs.items()}
    return per_call, delta, loop, files


def count_cases(cases, jobs=VALGRIND_JOBS, written=False):
    """{(function, label): {shape: instructions per call}} of benchmark cases, under callgrind
    (written: of their calls as written)."""
    with (ThreadPoolExecutor(jobs) as pool, ThreadPoolExecutor(max(1, len(cases))) as outer,
          tempfile.TemporaryDirectory(prefix='quenfold-callgrind-') as workdir):
        # Every case's valgrind runs are submitted at once, so that they keep the pool full.
        futures = {}
        for i, case in enumerate(cases):
            folder = os.path.join(workdir, str(i))
            os.mkdir(folder)
            futures[case.function, case.label] = outer.submit(count, case, pool, folder,
                                                              written=written)
        return {key: future.result()[0] for key, future in futures.items()}


def _count(options, case, pool, workdir):
    per_call, delta, loop, files = count(case, pool, workdir, options.args, options.calls,
                                         options.written)

    args = case.arguments()
    print(f'{case.function} {case.label}: {", ".join(repr(a)[:40] for a in args)}')
    print(f'  instructions per call ({delta} calls counted; loop overhead of {loop:.0f} '
          f'subtracted)' + (f', and per text of the {case.column:,}' if case.column else ''))
    spec = SPECS[case.function]
    texts = {'quenfold': case.function, 'floor': spec.floor_text, 'peer': spec.peer_text,
             'library': spec.library_text}
    if options.written:
        texts = {shape: statement for shape, (statement, _, _) in calls.written(case).items()}
    for shape in SHAPES:
        value = per_call.get(shape)
        if shape == 'peer' and spec.peer is None and not spec.single:
            print(f'    {shape:<9} {"= floor":>12}')
            continue
        if shape == 'library' and (options.written or not spec.library_text):
            continue
        shown = 'n/a' if value is None else f'{value:,.0f}'
        if case.column:
            shown += '' if value is None else f' {value / case.column:>8,.1f}'
        print(f'    {shape:<9} {shown:>12}   {texts.get(shape, "")}')
    q = per_call.get('quenfold')
    for other in ('floor', 'peer', 'library'):
        if q is not None and per_call.get(other):
            print(f'    quenfold/{other}: {q / per_call[other]:.2f}')

    if options.profile:
        costs = {}
        for shape in [s for s in SHAPES if s in per_call]:
            low = _functions(files[shape, 'low'])
            high = _functions(files[shape, 'high'])
            costs[shape] = {name: (high.get(name, 0) - low.get(name, 0)) / delta
                            for name in high.keys() | low.keys()}
            print(f'  where a call of {shape} goes (self instructions per call, loop included)')
            _print_costs(costs[shape])
        if 'quenfold' in costs and 'floor' in costs:
            print('  quenfold minus floor, per function')
            _print_costs({name: costs['quenfold'].get(name, 0) - costs['floor'].get(name, 0)
                          for name in costs['quenfold'].keys() | costs['floor'].keys()})
    print()


def main():
    options = _arguments()
    if options.child:
        _child(options)
        return
    cases = _cases(options)
    if not cases:
        sys.exit(f'{options.function} has no case labelled {options.case!r}')
    with ThreadPoolExecutor(options.jobs) as pool:
        for case in cases:
            with tempfile.TemporaryDirectory(prefix='quenfold-callgrind-') as workdir:
                try:
                    _count(options, case, pool, workdir)
                except calls.Mismatch as exc:
                    sys.exit(f'result check failed: {exc}')


if __name__ == '__main__':
    main()
