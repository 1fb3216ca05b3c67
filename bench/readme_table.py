"""The README's performance table, and the goals judged, from the JSON of one run.

    bench/run.sh --json FILE && python bench/readme_table.py FILE
"""

import json
import sys

from report import cells


def table(rows):
    lines = ['| function | input | quenfold ns | floor ns | peer ns | fastnumbers ns '
             '| quenfold/floor | quenfold/peer | quenfold/fastnumbers |',
             '|---|---|---:|---:|---:|---:|---:|---:|---:|']
    for row in rows:
        function, case, *figures = cells(row, '= floor')
        lines.append(f'| `{function}` | {case} | ' + ' | '.join(figures) + ' |')
    return '\n'.join(lines)


def verdicts(checks):
    lines = []
    for check in checks:
        if check['holds'] is False:
            lines.append(f'- fails: {check["goal"]}, `{check["function"]}` {check["case"]}: '
                         f'{check["value"]:.2f} (limit {check["limit"]:g})')
    held = sum(check['holds'] is True for check in checks)
    lines.insert(0, f'{held} of {len(checks)} goal checks hold.')
    return '\n'.join(lines)


def main():
    usage = 'Usage: python bench/readme_table.py RESULTS.json'
    if sys.argv[1:2] in (['-h'], ['--help']):
        print(usage)
        return
    if len(sys.argv) != 2:
        sys.exit(usage)
    with open(sys.argv[1]) as source:
        run = json.load(source)
    meta = run['meta']
    print(f'One {meta["mode"]} run of {meta["date"][:10]}, load average before '
          f'{meta["load_before"][0]:.2f}, after {meta["load_after"][0]:.2f}:\n')
    print(table(run['rows']))
    print()
    print(verdicts(run['goals']))


if __name__ == '__main__':
    main()
