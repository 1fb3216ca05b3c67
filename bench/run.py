"""Benchmark of quenfold's functions against the interpreter's own calls.

For each input it times, in the same run and the same way, quenfold's call, the floor (the one
interpreter call doing the core work) and the peer (what a Python user writes instead), then
prints ns per call, the ratios and which performance goals hold; under callgrind it counts the
number functions' cases and every short input's calls as a user writes them (the per-call
table).  A run of every function (no --only) then takes the typed columns' table too (typed.py,
unless --no-typed) and the dirty data's (dirty.py, unless --no-dirty).  Run it with the
installed package:  python bench/run.py [--quick] [--json FILE] [--plot FILE.png]
[--only NAME,...] [--no-typed] [--no-dirty] [--jobs N] [--document] [--check]
"""

import argparse
import datetime
import os
import platform
import shutil
import sys

import acceptance
import calls
import engines
import goals
import performance_doc
import record
import report
import timing
import cases as cases_module
from cases import CASES, SPECS


def _arguments():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--quick', action='store_true',
                        help='fewer and shorter repeats (well under a minute)')
    parser.add_argument('--json', metavar='FILE',
                        help='also write the record of the run as JSON: the meta, the figures '
                             'of every row and the goals judged')
    parser.add_argument('--json-samples', metavar='FILE',
                        help='also write the record with every raw sample, median and spread')
    parser.add_argument('--document', action='store_true',
                        help=f'write the record to {performance_doc.RECORD}, the chart to '
                             f'{performance_doc.CHART} and from them {performance_doc.DOCUMENT} '
                             'and the summary of the README (a full run of every function only)')
    parser.add_argument('--plot', metavar='FILE.png',
                        help='also draw the ratios as a chart (needs matplotlib: '
                             'pip install --group pyproject.toml:bench-plot)')
    parser.add_argument('--only', metavar='NAMES',
                        help='comma-separated function names to measure')
    parser.add_argument('--repeat', type=int, help='samples per column (default 7, full 31)')
    parser.add_argument('--sample-ms', type=float,
                        help='length of one sample in ms (default 5, full 20)')
    parser.add_argument('--check', action='store_true',
                        help='exit with status 1 when a goal fails')
    parser.add_argument('--no-count', action='store_true',
                        help='do not count instructions (callgrind), which judges the goals of '
                             'the number functions; they are then not available')
    parser.add_argument('--no-typed', action='store_true',
                        help='leave out the typed columns\' table (typed.py), which a run of '
                             'every function takes')
    parser.add_argument('--no-dirty', action='store_true',
                        help='leave out the dirty data\'s table (dirty.py), which a run of every '
                             'function takes')
    parser.add_argument('--jobs', type=int, default=None,
                        help='valgrind runs at a time (default: all cores but one)')
    parser.add_argument('--net', action='store_true',
                        help='subtract the cost of an empty timing-loop iteration from every '
                             'figure (by default the figures include it, as timeit\'s do)')
    return parser.parse_args()


def _selected_cases(only):
    if not only:
        return CASES
    names = only.split(',')
    unknown = [name for name in names if name not in SPECS]
    if unknown:
        sys.exit(f'unknown function: {", ".join(unknown)}')
    return [case for case in CASES if case.function in names]


def _ratio(a, b):
    return None if a is None or b is None else a / b


def _measure(case, shapes, repeats, sample_seconds, subtract_ns):
    timers = {'quenfold': timing.make_timer(shapes.quenfold, shapes.args)}
    if shapes.floor is not None:
        timers['floor'] = timing.make_timer(*shapes.floor)
    if not shapes.peer_is_floor:
        timers['peer'] = timing.make_timer(*shapes.peer)
    if shapes.library is not None:
        function, args, kwargs = shapes.library
        timers['library'] = timing.make_timer(function, args, kwargs=kwargs)
    for key, function in shapes.engines.items():
        timers[key] = timing.make_timer(function, shapes.args)
    samples = timing.measure(timers, repeats, sample_seconds)
    for s in samples.values():
        s.ns = [ns - subtract_ns for ns in s.ns]
    best = {key: s.best for key, s in samples.items()}
    q = best.get('quenfold')
    floor = best.get('floor')
    peer = floor if shapes.peer_is_floor else best['peer']
    floor_points = case.floor_points or case.points
    row = {
        'function': case.function,
        'case': case.label,
        'group': SPECS[case.function].group,
        'role': case.role,
        'long': case.long,
        'points': case.points,
        'floor_points': floor_points,
        'quenfold_ns': q,
        'floor_ns': floor,
        'peer_ns': peer,
        'peer_is_floor': shapes.peer_is_floor,
        'floor_raises': shapes.floor_raises,
        'quenfold_floor': _ratio(q, floor),
        'quenfold_peer': _ratio(q, peer),
        'library_ns': best.get('library'),
        'quenfold_library': _ratio(q, best.get('library')),
        'counted': case.counted,
        'instructions': None,  # {shape: instructions per call} of a counted case
        'written': None,  # {shape: instructions per call} of the calls as written (per_call)
        'spreads': {key: s.spread for key, s in samples.items()},
        'medians_ns': {key: s.median for key, s in samples.items()},
        'samples_ns': {key: s.ns for key, s in samples.items()},
    }
    row['spread'] = max(row['spreads'].values())
    if case.long:
        row['quenfold_ns_per_point'] = _ratio(q, case.points)
        row['floor_ns_per_point'] = _ratio(floor, floor_points)
        row['per_point_ratio'] = _ratio(row['quenfold_ns_per_point'], row['floor_ns_per_point'])
    if case.column:
        row['texts'] = case.column
        row['floor_text'] = SPECS[case.function].floor_text
        row['engines_ns'] = {key: best[key] for key in shapes.engines}
        row['engines_refuse'] = list(shapes.refused)
        for name in engines.NAMES:
            row[f'quenfold_{name}'] = _ratio(q, best.get(name))
    return row


def main():
    options = _arguments()
    if options.document:
        if (options.only or options.quick or options.repeat or options.sample_ms or options.net
                or options.json or options.plot or options.no_typed or options.no_dirty):
            sys.exit('--document takes a full run of every function into its own files, with no '
                     'other option than --check, --jobs and --json-samples')
        options.json = str(performance_doc.ROOT / performance_doc.RECORD)
        options.plot = str(performance_doc.ROOT / performance_doc.CHART)
    repeats = options.repeat or (7 if options.quick else 31)
    sample_seconds = (options.sample_ms or (5 if options.quick else 20)) / 1000
    cases = _selected_cases(options.only)
    if options.plot:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            sys.exit('--plot needs matplotlib: pip install --group pyproject.toml:bench-plot')
    try:
        import quenfold.Glyphwork  # noqa: F401
        import quenfold.Transmute  # noqa: F401
    except ImportError as exc:
        sys.exit(f'cannot import quenfold: {exc}\n'
                 'install the package first (bench/run.sh makes a venv and installs it)')

    # Every result is checked before anything is timed.
    try:
        prepared = [(case, calls.shapes(case, with_engines=True)) for case in cases]
    except calls.Mismatch as exc:
        sys.exit(f'result check failed: {exc}')

    # The peers' versions, fastnumbers' among them, as the run used them.
    peer_versions = engines.versions() if any(case.column for case in cases) else {}
    if cases_module.fastnumbers is not None:
        peer_versions['fastnumbers'] = cases_module.fastnumbers.__version__
    load_before = os.getloadavg()
    loop_ns = timing.loop_overhead_ns()
    subtract_ns = loop_ns if options.net else 0
    def_ns = timing.python_call_ns() - subtract_ns
    rows = []
    # On a terminal the progress line is rewritten in place; into a file or a
    # pipe each case gets a line of its own, so a log shows the run moving.
    terminal = sys.stderr.isatty()
    for i, (case, shapes) in enumerate(prepared):
        progress = f'{i + 1}/{len(prepared)} {case.function} {case.label}'
        if terminal:
            print(f'\r\033[K{progress}', end='', file=sys.stderr, flush=True)
        else:
            print(f'[bench] {progress}', file=sys.stderr, flush=True)
        rows.append(_measure(case, shapes, repeats, sample_seconds, subtract_ns))
    if terminal:
        print('\r\033[K', end='', file=sys.stderr, flush=True)
    load_after = os.getloadavg()
    counted = [case for case in cases if case.counted]
    per_call = [case for case in cases if cases_module.per_call(case)]
    jobs = {} if options.jobs is None else {'jobs': options.jobs}
    if (counted or per_call) and not options.no_count:
        if shutil.which('valgrind'):
            import callgrind

            print(f'[bench] counting instructions of {len(counted)} cases under callgrind',
                  file=sys.stderr, flush=True)
            figures = callgrind.count_cases(counted, **jobs)
            print(f'[bench] counting the calls as written of {len(per_call)} cases under '
                  'callgrind', file=sys.stderr, flush=True)
            written = callgrind.count_cases(per_call, written=True, **jobs)
            statements = {(case.function, case.label): {
                shape: statement for shape, (statement, _, _) in calls.written(case).items()}
                for case in per_call}
            for row in rows:
                key = (row['function'], row['case'])
                row['instructions'] = figures.get(key)
                if key in written:
                    row['written'], row['written_calls'] = written[key], statements[key]
        else:
            print('[bench] no valgrind: the goals judged in instructions are not available',
                  file=sys.stderr)
    checks = goals.judge(rows)
    typed_figures, typed_checks = None, []
    if not options.only and not options.no_typed:
        import typed

        print('[bench] the typed columns (typed.py)', file=sys.stderr, flush=True)
        # A quick run times the typed columns only: their counting takes minutes.
        count = not (options.no_count or options.quick) and bool(shutil.which('valgrind'))
        typed_figures = typed.measure(options.quick, count=count, **jobs)
        typed_checks = typed.judge(typed_figures)
        checks += typed_checks
    dirty_figures, dirty_checks = None, []
    if not options.only and not options.no_dirty and not options.no_count:
        import dirty

        print('[bench] dirty data (dirty.py)', file=sys.stderr, flush=True)
        try:
            dirty_figures = dirty.measure(**jobs)
        except RuntimeError as exc:
            print(f'[bench] dirty data not counted: {exc}', file=sys.stderr)
        else:
            dirty_checks = dirty.judge(dirty_figures)
            checks += dirty_checks

    names = list(dict.fromkeys(case.function for case in cases))
    parts = [report.table(rows, options.net), report.per_point(rows), report.instructions(rows),
             report.per_call(rows, [check.as_dict() for check in checks]),
             report.columns(rows), report.column_instructions(rows),
             typed_figures and typed.report(typed_figures, typed_checks),
             dirty_figures and dirty.report(dirty_figures, dirty_checks),
             report.noise(rows, loop_ns, def_ns, options.net, load_before, load_after),
             report.goals(checks), report.legend(names)]
    print(*(part for part in parts if part), sep='\n\n')

    if options.json or options.json_samples or options.plot:
        meta = {
            'date': datetime.datetime.now().isoformat(timespec='seconds'),
            'python': sys.version,
            'platform': platform.platform(),
            'quenfold': os.path.dirname(quenfold.__file__),
            'mode': 'quick' if options.quick else 'full',
            'repeats': repeats,
            'sample_ms': sample_seconds * 1000,
            'loop_overhead_ns': loop_ns,
            'loop_overhead_subtracted': options.net,
            'empty_python_function_ns': def_ns,
            'load_before': load_before,
            'load_after': load_after,
            **record.machine(),
            'peer_versions': peer_versions,
        }
        table = acceptance.table() if any(case.column for case in cases) else None
    for path, samples in ((options.json, False), (options.json_samples, True)):
        if path:
            goal_texts = {**goals.GOALS, **(typed.GOALS if typed_figures else {}),
                          **(dirty.GOALS if dirty_figures else {})}
            record.write(path, record.make(meta, rows, checks, goal_texts, samples, table,
                                           typed_figures, dirty_figures))
    if options.plot:
        import plot  # matplotlib only when a chart is asked for

        plot.draw(rows, options.plot, plot.title_of(meta))
    if options.document:
        performance_doc.write_all()

    if options.check and goals.failed(checks):
        sys.exit(f'{len(goals.failed(checks))} goal checks fail')


if __name__ == '__main__':
    main()
