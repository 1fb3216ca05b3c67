"""The performance document and the README's summary of it, written from the record of one run.

    bench/run.sh --document --check     a fresh full run: its record, its chart, then both texts
    python bench/performance_doc.py     both texts again from the committed record
    python bench/performance_doc.py --check    exit 1 when a text differs from what the record gives

Every figure of both texts comes from the record (bench/run.py --json writes it), so a text
and its record cannot disagree unnoticed: tests/test_performance_doc.py runs the check.
"""

import argparse
import pathlib
import re
import statistics
import sys
import textwrap

import acceptance
import dirty
import engines
import record as records
import typed
from callgrind import BASE_CALLS, LONG_ARGUMENTS, LONG_CALLS, SHORT_CALLS
from cases import COLUMN, LONG
from dirty import column_costs
from report import (CELL_HEADINGS, COLUMN_HEADINGS, COLUMN_INSTRUCTION_HEADINGS,
                    INSTRUCTION_HEADINGS, PER_CALL_HEADINGS, cells, column_cells,
                    column_instruction_cells, column_rows, instruction_cells, per_call_cells,
                    per_call_rows, single_rows)

ROOT = pathlib.Path(__file__).resolve().parent.parent
RECORD = 'bench/performance-run.json'
CHART = 'docs/bench.png'
DOCUMENT = 'docs/performance.md'
README = 'README.md'
SUMMARY_BEGIN = f'<!-- the performance summary, written by bench/performance_doc.py from {RECORD} -->'
SUMMARY_END = '<!-- end of the performance summary -->'
COMMAND = 'bench/run.sh --document --check'
WIDTH = 95


def _wrap(line):
    """A line of prose or a list item, wrapped as the other documents are (a list item's
    continuation lines indented under its text)."""
    indent = re.match(r' *(- )?', line).group(0)
    # A code span stays on one line: its spaces are held as NULs while the line is wrapped.
    text = re.sub(r'`[^`]*`', lambda span: span.group(0).replace(' ', '\0'), line[len(indent):])
    return textwrap.fill(text, WIDTH, initial_indent=indent, subsequent_indent=' ' * len(indent),
                         break_long_words=False, break_on_hyphens=False).replace('\0', ' ')


def _wrapped(lines):
    """`lines` with each long line of prose wrapped; code, tables, headings and comments as
    they are."""
    out, code = [], False
    for line in lines:
        if line.startswith('```'):
            code = not code
        prose = not code and not line.startswith(('|', '#', '<!--', '!['))
        out.append(_wrap(line) if prose and len(line) > WIDTH else line)
    return out


def _date(meta):
    return meta['date'][:10]


def _python(meta):
    return meta['python'].split()[0]


def _cores(meta):
    return f'{meta["cores"]} cores' if meta.get('cores') else 'cores not recorded'


def _load(values):
    return ', '.join(f'{value:.2f}' for value in values)


def _failures(record):
    return [check for check in record['goals'] if check['holds'] is False]


def _verdict(record):
    """'86 of 87 goal checks hold', with the checks whose figure the run did not give."""
    checks = record['goals']
    held = sum(check['holds'] is True for check in checks)
    missing = sum(check['holds'] is None for check in checks)
    text = f'{held} of {len(checks)} goal checks hold'
    return text + (f' ({missing} without a figure)' if missing else '')


def _failure(check):
    return f'`{check["function"]}` {check["case"]}: {check["value"]:.2f}, limit {check["limit"]:g}'


def _failing_goals(record):
    """Per goal that fails: its text, and its failing checks when they are few enough to name."""
    parts = []
    for goal, text in record['goal_texts'].items():
        failing = [check for check in _failures(record) if check['goal'] == goal]
        if failing:
            named = (', '.join(_failure(check) for check in failing)
                     if len(failing) <= 2 else f'{len(failing)} inputs')
            parts.append(f'{text} ({named})')
    return parts


def summary(record):
    """The README's lines on the run: when, where, the goals' verdict and the link."""
    meta = record['meta']
    failing = _failing_goals(record)
    fails = ('; not met: ' + '; '.join(failing)) if failing else ''
    return _wrap(
        f'One {meta["mode"]} run of {_date(meta)} on CPython {_python(meta)} '
        f'({_cores(meta)}, load average {meta["load_before"][0]:.2f} before it and '
        f'{meta["load_after"][0]:.2f} after): {_verdict(record)}{fails}. Its table of every '
        f'function and input, the chart and how the run was taken are in '
        f'[{DOCUMENT}]({DOCUMENT}).')


def _run_lines(record):
    meta = record['meta']
    loop = 'subtracted from' if meta['loop_overhead_subtracted'] else 'included in'
    cpu = f' ({meta["cpu"]})' if meta.get('cpu') else ''
    spreads = [row['spread'] for row in record['rows']]
    worst = max(record['rows'], key=lambda row: row['spread'])
    return [
        f'One {meta["mode"]} run, recorded {meta["date"].replace("T", " ")}: CPython '
        f'`{meta["python"]}` on `{meta["platform"]}`, {_cores(meta)}{cpu}, '
        f'{meta["repeats"]} rounds of samples of {meta["sample_ms"]:g} ms per column.',
        '',
        f'- Load average (1, 5 and 15 minutes) before the run: {_load(meta["load_before"])}; '
        f'after it: {_load(meta["load_after"])}. The columns of one input are sampled in turns, '
        'so a change of load falls on all of them alike.',
        f'- Spread (how far the median lies above the minimum, in the worst column of a row): '
        f'{statistics.median(spreads) * 100:.1f}% in the median row, '
        f'{worst["spread"] * 100:.1f}% in the worst (`{worst["function"]}` {worst["case"]}).',
        f'- The timing loop costs {meta["loop_overhead_ns"]:.1f} ns per call, {loop} every '
        f'figure; a call of an empty Python function of two parameters (the price of a peer '
        f'written with `def`) costs {meta["empty_python_function_ns"]:.1f} ns.',
    ]


def _goal_lines(record):
    lines = [f'{_verdict(record)}.', '']
    for goal, text in record['goal_texts'].items():
        mine = [check for check in record['goals'] if check['goal'] == goal]
        if not mine:
            lines.append(f'- {text}: no case measured')
            continue
        held = sum(check['holds'] is True for check in mine)
        values = [check['value'] for check in mine if check['value'] is not None]
        span = (f' ({min(values):.2f} to {max(values):.2f})' if len(values) > 1 else
                f' ({values[0]:.2f})' if values else '')
        lines.append(f'- {text}: {held} of {len(mine)} hold{span}')
        lines += [f'  - fails: {_failure(check)}' for check in mine if check['holds'] is False]
        lines += [f'  - no figure: `{check["function"]}` {check["case"]}'
                  for check in mine if check['holds'] is None]
    return lines


def _table(headings, rows):
    """A table of `rows` (function, case, figures...): names left, figures right."""
    lines = ['| ' + ' | '.join(headings) + ' |', '|---|---|' + '---:|' * (len(headings) - 2)]
    for function, case, *figures in rows:
        lines.append(f'| `{function}` | {case} | ' + ' | '.join(figures) + ' |')
    return lines


def _table_lines(record):
    return _table(CELL_HEADINGS, [cells(row, '= floor') for row in single_rows(record['rows'])])


def _versions(record):
    versions = record['meta'].get('peer_versions') or {}
    return ', '.join(f'{name} {version}' for name, version in versions.items())


def _column_lines(record):
    rows = column_rows(record['rows'])
    if not rows:
        return ['This run took no column form.']
    counted = [row for row in rows if row.get('instructions')]
    engine_lines = [f'- `{function}`, {key}: `{text}`'
                    for function in dict.fromkeys(row['function'] for row in rows)
                    for key, text in engines.texts(function).items()]
    return [
        f'Peers as the run had them: {_versions(record)}. ns per text: one call on '
        f'{rows[0]["texts"]:,} texts, the minimum over the rounds, divided by the texts. '
        '*refuses*: the engine refuses these texts (a strict cast fails the whole column), so '
        'it is not timed on them.',
        '',
        *_table(COLUMN_HEADINGS, [column_cells(row) for row in rows]),
        '',
        'What the engines run (*typed*: the same cast, stopping at the engine\'s own column):',
        '',
        *engine_lines,
        '',
        'Instructions per text, under callgrind:',
        '',
        *(_table(COLUMN_INSTRUCTION_HEADINGS, [column_instruction_cells(row) for row in rows])
          if counted else ['This run counted no instructions of the column forms.']),
    ]


# The typed columns' table (typed.py's figures in the record): one line per contender.
TYPED_HEADINGS = ('function', 'input', 'column', 'contender', 'instructions', 'ns',
                  'quenfold/it, instructions', 'quenfold/it, time', 'goal', 'verdict')


def _typed_cells(row, name, checks):
    """One contender of a typed row, with the goal judged on it (none for quenfold's line)."""
    ir, ns = row['instructions'].get(name), row['ns'][name]
    cells = [row['function'], row['case'], row['column'], name,
             'n/a' if ir is None else f'{ir:,.0f}', f'{ns:,.1f}']
    if name == 'quenfold':
        return cells + ['', '', '', '']
    by_count, by_time = typed.ratios(row, name)
    check = checks[row['function'], f'{row["case"]} {row["column"]}',
                   'typed ' + ('floor' if name == 'floor' else name)]
    verdict = 'holds' if check['holds'] else '**fails**'
    return cells + ['n/a' if by_count is None else f'{by_count:.2f}', f'{by_time:.2f}',
                    f'<= {check["limit"]:g}', verdict]


def _typed_lines(record):
    figures = record.get('typed')
    if figures is None:
        return ['This run took no typed columns (a run of every function takes them: '
                '`bench/typed.py`).']
    checks = {(c['function'], c['case'], c['goal']): c for c in record['goals']
              if c['goal'].startswith('typed ')}
    judged = 'instructions' if figures['counted'] else 'time (this run counted no instructions)'
    lines = [
        f'Each column form on {figures["values"]:,} texts handed over as a polars Series, a '
        'pyarrow array, a pandas 3 `str` Series or a Python list (`typed=True`), to a typed '
        'column, beside the engine\'s own cast, `pd.to_numeric`, `fastnumbers.try_array`, '
        '`pl.Series(texts).cast(...)` and the floor (`bench/typed.py`\'s docstring says how each '
        'is called). Per value: instructions of a warm call under callgrind (a child that calls '
        f'{figures["warm_calls"]} times, less one that calls once) and ns (the minimum over the '
        f'rounds, one thread). The goals are judged in {judged}; the time ratios stand beside.',
        '',
        '| ' + ' | '.join(TYPED_HEADINGS) + ' |',
        '|---|---|---|---|' + '---:|' * (len(TYPED_HEADINGS) - 5) + '---|',
    ]
    for row in figures['rows']:
        for name in row['ns']:
            function, *rest = _typed_cells(row, name, checks)
            lines.append(f'| `{function}` | ' + ' | '.join(rest) + ' |')
    scaling = ', '.join(f'{int(n):,}: {value:.2f}' for n, value in figures['scaling'].items())
    lines += [
        '',
        f'- `strict=False` over `strict=True` on a pyarrow column of short decimals where every '
        f'text converts: {_strict_figures(figures)} ({_verdict_of(checks, "typed strict")}).',
        f'- Peak memory of `transmute_double_each` on a chunked pyarrow column of '
        f'{figures["memory_values"]:,} values: {figures["peak"] / 2**20:.1f} MiB above what '
        f'the process held before, for a result of {figures["result"] / 2**20:.1f} MiB '
        f'({_verdict_of(checks, "typed memory")}).',
        f'- Time per value over its figure at 100,000 values: {scaling} '
        f'({_verdict_of(checks, "typed scaling")}).',
    ]
    return lines


def _strict_figures(figures):
    """strict=False's cost over strict=True's: in instructions where the run counted them
    (the goal's measure), and in time."""
    counted = figures.get('strict_false_instructions')
    in_time = f'{figures["strict_false"]:.3f} in time'
    return in_time if counted is None else f'{counted:.3f} in instructions, {in_time}'


def _verdict_of(checks, goal):
    mine = [check for check in checks.values() if check['goal'] == goal]
    held = sum(check['holds'] is True for check in mine)
    if len(mine) == 1:
        return 'the goal holds' if held else '**the goal fails**'
    return f'the goal holds in {held} of {len(mine)}'


def _column_floors(record):
    """The floor of each column form, as the run's rows name it."""
    floors = {row['function']: row.get('floor_text') for row in column_rows(record['rows'])}
    if not floors or None in floors.values():
        return 'this record does not name them'
    return '; '.join(f'`{function}`: `{text}`' for function, text in floors.items())


def _acceptance_lines(record):
    if 'acceptance' not in record:
        return ['This run took no column form, so its record holds no table of what each engine '
                'accepts.']
    return acceptance.markdown(record['acceptance'])


def _per_call_lines(record):
    rows = per_call_rows(record['rows'])
    if not rows:
        return ['This run counted no calls as written (a run with valgrind counts them; '
                '`bench/callgrind.sh FUNCTION --written` counts one function\'s).']
    statements = {}
    for row in rows:
        statements.setdefault(row['function'], row['written_calls'])
    table = _table(PER_CALL_HEADINGS, [per_call_cells(row, record['goals'], '**fails**')
                                       for row in rows])
    table[1] = table[1][:-2 * len('---:|')] + '---|---|'  # the goal and its verdict, left
    legend = [f'- `{function}`: ' + ', '.join(
        f'{shape} `{statement}`' for shape, statement in calls.items())
        for function, calls in statements.items()]
    return [
        'Instructions per call under callgrind of every short input of the functions of one '
        'text, each call written as a user writes it: the function as an attribute of its '
        'module (`from quenfold import Glyphwork`, then `Glyphwork.to_upper(s)`: the module a '
        'global of the loop, the arguments its local variables), the floor as the interpreter\'s '
        'call is written (`str.upper(s)`, `float(t)`, `operator.eq(a, b)`) and a peer of more '
        'than one call as the user\'s helper, a global function (`find_nth(s, sub, n)`). The '
        'timing loop, where the function is a local variable, pays no lookup; these figures pay '
        f'the lookups a program pays. Counted as `bench/callgrind.sh FUNCTION --written` counts '
        f'them: the difference of {BASE_CALLS + SHORT_CALLS:,} and {BASE_CALLS:,} calls '
        f'({BASE_CALLS + LONG_CALLS} and {LONG_CALLS} on arguments of more than '
        f'{LONG_ARGUMENTS:,} code points), less an empty loop iteration. The goals of one call '
        'and of the peer are judged on them as well as in time:',
        '',
        *table,
        '',
        'The calls (a0, a1, ...: the input\'s arguments; b0, b1, ...: those of a floor that '
        'takes others, as `find_nth`\'s last search starts where the loop left off):',
        '',
        *legend,
    ]


def _dirty_lines(record):
    figures = record.get('dirty')
    if figures is None:
        return ['This run took no dirty data (a run of every function with valgrind takes it: '
                '`bench/dirty.py`).']
    checks = {(c['function'], c['case']): c for c in record['goals'] if c['goal'] == 'dirty'}
    limits = sorted({c['limit'] for c in checks.values()})
    cases = list(column_costs.DIRTY)
    headings = ['function', 'column', 'clean', *(column_costs.CASE_TEXTS[case] for case in cases),
                *(f'{column_costs.CASE_TEXTS[case]} / clean' for case in cases), 'verdict']
    rows = []
    for row in figures['rows']:
        mine = [checks[row['function'], dirty.case_of(row, case)] for case in cases]
        failing = [column_costs.CASE_TEXTS[case] for case, check in zip(cases, mine)
                   if check['holds'] is False]
        rows.append((row['function'], column_costs.KIND_TEXTS[row['column']],
                     f'{row["clean"]:,.1f}', *(f'{row[case]:,.1f}' for case in cases),
                     *(f'{check["value"]:.2f}' for check in mine),
                     f'**fails** ({", ".join(failing)})' if failing else 'holds'))
    lines = _table(headings, rows)
    lines[1] = lines[1][:-len('---:|')] + '---|'  # the verdict, left
    return [
        f'Each column form on {figures["values"]:,} numbers (decimals; integers for '
        '`transmute_int_each`), handed over as a pyarrow string array, as a list with '
        '`typed=True` (to a typed column) and as a list with `typed=False` (to a list), all with '
        '`strict=False`: a clean column, one with every tenth value `None` (in the Arrow array a '
        'null) and one with every tenth value `\'n/a\'`, which the form refuses. Instructions '
        f'per value of a warm call under callgrind (each case called once, then '
        f'{figures["calls"]} times more, those counted), as `bench/dirty.py` counts them: the '
        'cases of `tests/column_costs.py`, which the test command counts on fewer values. The '
        'goal: each '
        'dirty figure at most ' + ', '.join(f'{limit:g}' for limit in limits) + ' times the '
        'clean column\'s of the same form and kind of column.',
        '',
        *lines,
    ]


def _instruction_lines(record):
    counted = [row for row in single_rows(record['rows']) if row.get('counted')]
    if not any(row.get('instructions') for row in counted):
        return ['This run counted no instructions (no counted case, no valgrind, or '
                '`--no-count`).']
    return _table(INSTRUCTION_HEADINGS, [instruction_cells(row, '= floor') for row in counted])


def document(record):
    """The text of the performance document."""
    return '\n'.join(_wrapped([
        '# Performance',
        '',
        f'<!-- Written by bench/performance_doc.py from {RECORD}; edit the script, not this '
        'file. -->',
        '',
        'A call of a quenfold function is meant to cost about what the interpreter\'s own '
        'builtin call for the same work costs. The bench (`bench/`, described in '
        '[bench/README.md](../bench/README.md)) times the call shapes of every function side '
        f'by side, on small inputs and on texts of {LONG:,} code points:',
        '',
        '- **quenfold**: the function called as `f(s)` (in the per-call table, as a user writes it: '
        '`Glyphwork.to_upper(s)`);',
        '- **floor**: the one interpreter call doing the core work (`str.upper(s)`, '
        '`s.find(sub)`, `float(t)`, ...);',
        '- **peer**: what a Python user writes instead, with the same result (the `str.find` '
        'loop for `find_nth`, `try: float(t)` for `is_num`, `not set(s1).isdisjoint(s2)` for '
        '`is_any_of`); for a function that is one call, the peer is the floor;',
        '- **fastnumbers**, for `is_num`, `transmute_double` and `transmute_int`: the library users '
        'install to check and convert numeric text, set to accept what `float()` and `int()` '
        'accept.',
        '',
        'The column forms (`is_num_each`, `transmute_double_each`, `transmute_int_each`) are '
        f'timed per text on columns of {COLUMN:,} texts, from a Python list of texts to a Python '
        'list of results, against the single function mapped over the column '
        '(`list(map(transmute_double, texts))`), fastnumbers\' `try_float` and `try_int` with '
        '`map=list`, the column engines polars (on one thread) and pyarrow, the engines\' '
        'typed casts without the list, and the floor of each column form '
        f'({_column_floors(record)}). Every peer\'s result, the floor\'s too, equals '
        'quenfold\'s, bit for bit, before anything is timed.',
        '',
        'The goals of those three number functions are judged in instructions per call, counted '
        'under callgrind (`bench/callgrind.sh`), with their time ratios beside; the other '
        'functions\' goals are judged in time, and the goals of one call and of the peer once '
        'more in instructions per call as a user writes the calls (the per-call table). The '
        'column forms\' cost on dirty data (missing and refused values) is counted in '
        'instructions per value.',
        '',
        f'Everything below comes from the record of one run, [{RECORD}](../{RECORD}). To take a '
        'new full run and write its record, its chart, this document and the summary in the '
        'README:',
        '',
        '```sh',
        COMMAND,
        '```',
        '',
        'To write this document and the README\'s summary again from the committed record: '
        '`python3 bench/performance_doc.py` (`--check` only compares them).',
        '',
        '## The run',
        '',
        *_run_lines(record),
        '',
        '## Goals',
        '',
        *_goal_lines(record),
        '',
        '`bench/callgrind.sh FUNCTION --profile` counts the instructions of a call and shows '
        'where they go, which explains a ratio that a goal does not meet.',
        '',
        '## Per call, as written',
        '',
        *_per_call_lines(record),
        '',
        '## Instructions per call',
        '',
        'The counted cases, under callgrind, with the time ratios of the table below beside them:',
        '',
        *_instruction_lines(record),
        '',
        '## Every function and input',
        '',
        'ns per call, the minimum over the rounds, with the timing loop as stated above:',
        '',
        *_table_lines(record),
        '',
        '## The column forms',
        '',
        *_column_lines(record),
        '',
        '## Typed columns',
        '',
        *_typed_lines(record),
        '',
        '## Dirty data',
        '',
        *_dirty_lines(record),
        '',
        '## What each engine accepts',
        '',
        'Texts run through `float()` and `int()`, quenfold\'s column forms, fastnumbers and the '
        'column engines, one at a time so that a refusal (`-`) leaves the others standing '
        '(`python bench/acceptance.py`, which says how each is called):',
        '',
        *_acceptance_lines(record),
        '',
        '## Chart',
        '',
        'The ratios of the same run, one row per function and input: quenfold/floor (circles) '
        'and, where the peer is more than the floor, quenfold/peer (diamonds), quenfold/'
        'fastnumbers (squares) and, for the column forms, quenfold over polars and pyarrow '
        '(triangles), on a log scale, with the goals\' limits drawn as lines. The `is_any_of` '
        'rows of 10**6 and 300,000 code points lie far to the right against their floor, which '
        'is one search of `s2` and so not the same work; their goals are against the peer. '
        f'Drawn from the record with '
        f'`python bench/plot.py {RECORD} {CHART}` (with a Python that has matplotlib).',
        '',
        f'![quenfold/floor and quenfold/peer of every benchmark case]'
        f'({pathlib.PurePosixPath(CHART).name})',
        '',
    ]))


def readme_with_summary(readme, record):
    """`readme` with the text between the summary's markers replaced by the run's summary."""
    before, begin, rest = readme.partition(SUMMARY_BEGIN + '\n')
    _, end, after = rest.partition(SUMMARY_END)
    if not begin or not end:
        raise ValueError(f'{README} has no lines {SUMMARY_BEGIN!r} and {SUMMARY_END!r} '
                         'around the performance summary')
    return before + begin + '\n' + summary(record) + '\n\n' + end + after


def expected(root=ROOT):
    """{path: the text the record gives} for the document and the README."""
    record = records.read(root / RECORD)
    readme = (root / README).read_text('utf-8')
    return {root / DOCUMENT: document(record), root / README: readme_with_summary(readme, record)}


def stale(root=ROOT):
    """The texts that differ from what the record gives."""
    return [path for path, text in expected(root).items()
            if not path.exists() or path.read_text('utf-8') != text]


def write_all(root=ROOT):
    for path, text in expected(root).items():
        path.write_text(text, 'utf-8')
        print(f'wrote {path.relative_to(root)} from {RECORD}', file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--check', action='store_true',
                        help=f'write nothing; exit with status 1 when {DOCUMENT} or the summary '
                             f'in {README} differs from what {RECORD} gives')
    options = parser.parse_args()
    if not options.check:
        write_all()
        return
    differing = stale()
    if differing:
        sys.exit('not what the record gives (python bench/performance_doc.py writes them): '
                 + ', '.join(str(path.relative_to(ROOT)) for path in differing))


if __name__ == '__main__':
    main()
