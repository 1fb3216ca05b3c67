"""Dirty data: the column forms' instructions per value on a clean column, on one with every
tenth value missing (None; an Arrow null) and on one with every tenth refused ('n/a'), all
with strict=False, for each kind of column and result.

    python bench/dirty.py [--check] [--jobs N] [--json FILE]

The cases and their counting are those of tests/column_costs.py (which the test command's
tests/test_column_costs.py runs on fewer values): the forms transmute_double_each,
transmute_int_each and is_num_each, each given a pyarrow string array, a list with
typed=True (a typed column) and a list with typed=False (a list), of VALUES numbers.  A
child under callgrind calls each case once, then CALLS times more, counted: the cost of a
warm call, per value.  One child per form and kind, --jobs at a time.  The goal: each dirty
figure at most LIMIT times the clean column's of the same form and kind.  --check exits
with status 1 when a goal fails.
"""

import argparse
import json
import pathlib
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.append(str(ROOT / 'tests'))  # column_costs, the test's cases (after the bench's own)

import column_costs  # noqa: E402
from callgrind import VALGRIND_JOBS  # noqa: E402

VALUES = 100_000
CALLS = 2  # warm calls counted, after the first
LIMIT = 1.2
GOALS = {'dirty': f'dirty data: the column forms with 10% None and with 10% refused texts '
                  f"('n/a'), strict=False, instructions per value: <= {LIMIT} x the clean "
                  'column of the same form and kind'}


def measure(jobs=VALGRIND_JOBS, values=VALUES, calls=CALLS):
    """The figures as a record keeps them: per form and kind, the instructions per value of
    each case (clean, missing, refused).  Raises RuntimeError when callgrind cannot count."""
    why = column_costs.unavailable()
    if why:
        raise RuntimeError(why)
    runs = [(form, kind) for form in column_costs.FORMS for kind in column_costs.KINDS]
    with tempfile.TemporaryDirectory(prefix='quenfold-dirty-') as work:
        def count(run):
            folder = pathlib.Path(work, '-'.join(run).replace(' ', '_'))
            folder.mkdir()
            return column_costs.count(folder, values, calls, forms=run[:1], kinds=run[1:])
        with ThreadPoolExecutor(max(1, jobs)) as pool:
            found = {key: value for counts in pool.map(count, runs)
                     for key, value in counts.items()}
    return {'values': values, 'calls': calls,
            'rows': [{'function': form, 'column': kind,
                      **{case: found[form, kind, case] for case in column_costs.CASES}}
                     for form, kind in runs]}


def case_of(row, dirty):
    """The case named as a check names it: the kind of column and the dirty values."""
    return (f'{column_costs.KIND_TEXTS[row["column"]]}, '
            f'{column_costs.CASE_TEXTS[dirty]}')


def judge(figures):
    """The checks (goals.Check) of the goal: each dirty figure over its clean one."""
    import goals

    checks = []
    for row in figures['rows']:
        for dirty in column_costs.DIRTY:
            value = row[dirty] / row['clean']
            checks.append(goals.Check('dirty', row['function'], case_of(row, dirty), value,
                                      LIMIT, value <= LIMIT))
    return checks


def report(figures, checks):
    """The table as printed."""
    verdicts = {(c.function, c.case): c for c in checks}
    head = (f'{"function":<22} {"column":<21} {"clean":>7} {"10% None":>9} {"ratio":>6} '
            f"{'10% n/a':>9} {'ratio':>6}")
    lines = [f'Dirty data: instructions per value of a warm call (callgrind), '
             f'{figures["values"]:,} values, strict=False; ratio: over the clean column '
             f'(goal <= {LIMIT})', head,
             '-' * len(head)]
    for row in figures['rows']:
        cells = [f'{row["function"]:<22} {column_costs.KIND_TEXTS[row["column"]]:<21} '
                 f'{row["clean"]:>7.1f}']
        for dirty in column_costs.DIRTY:
            check = verdicts[row['function'], case_of(row, dirty)]
            cells.append(f'{row[dirty]:>9.1f} {check.value:>6.2f}')
        lines.append(' '.join(cells))
    failing = [c for c in checks if not c.holds]
    lines.append(f'{len(failing)} of {len(checks)} dirty-data goal checks fail' + ''.join(
        f'\n  {c.function} {c.case}: {c.value:.2f} > {c.limit:g}' for c in failing))
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--check', action='store_true', help='exit 1 when a goal fails')
    parser.add_argument('--jobs', type=int, default=VALGRIND_JOBS, help='valgrind runs at a time')
    parser.add_argument('--json', metavar='FILE', help='write the figures and checks as JSON')
    options = parser.parse_args()
    try:
        figures = measure(options.jobs)
    except RuntimeError as exc:
        sys.exit(f'dirty.py: {exc}')
    checks = judge(figures)
    print(report(figures, checks))
    if options.json:
        with open(options.json, 'w') as out:
            json.dump({**figures, 'goals': [c.as_dict() for c in checks]}, out, indent=1)
    if options.check and any(not c.holds for c in checks):
        sys.exit(1)


if __name__ == '__main__':
    main()
