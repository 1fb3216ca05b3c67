"""The README's performance table, and the goals judged, from the JSON of one run.

    bench/run.sh --json FILE && python bench/readme_table.py FILE
"""

import json
import sys


def _ns(value):
    if value is None:
        return 'n/a'
    return f'{value:,.0f}' if value >= 1000 else f'{value:.1f}'


def _ratio(value):
    return 'n/a' if value is None else f'{value:.2f}'


def table(rows):
    lines = ['| function | input | quenfold ns | floor ns | peer ns | quenfold/floor '
             '| quenfold/peer |', '|---|---|---:|---:|---:|---:|---:|']
    for row in rows:
        floor = 'raises' if row['floor_raises'] else _ns(row['floor_ns'])
        peer = '= floor' if row['peer_is_floor'] else _ns(row['peer_ns'])
        lines.append(f'| `{row["function"]}` | {row["case"]} | {_ns(row["quenfold_ns"])} '
                     f'| {floor} | {peer} | {_ratio(row["quenfold_floor"])} '
                     f'| {_ratio(row["quenfold_peer"])} |')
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
