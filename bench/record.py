"""The record of one run as JSON: the run's meta, the figures of every row, the goals judged,
when the run took the column forms, the table of what each engine accepts (acceptance.py) and,
in a run of every function, the typed columns' (typed.py) and the dirty data's (dirty.py)
figures.

The record keeps the derived figures (minimums, ratios, the worst spread, instruction counts
when the run has them); the raw samples, and the medians and spreads per column, go into it
only when asked for (run.py --json-samples), as they are thousands of lines no document reads.
One row or goal check per line, so a new run's record differs from the last line by line.
"""

import json
import os

# The per-column detail of a row that only the raw record keeps.
RAW_KEYS = ('samples_ns', 'medians_ns', 'spreads')


def machine():
    """The meta of the machine a run took: the cores it may use and the processor's name."""
    cpu = None
    try:
        with open('/proc/cpuinfo') as info:
            cpu = next((line.split(':', 1)[1].strip() for line in info
                        if line.startswith('model name')), None)
    except OSError:
        pass
    return {'cores': len(os.sched_getaffinity(0)) if hasattr(os, 'sched_getaffinity')
            else os.cpu_count(), 'cpu': cpu}


def slim(row):
    """`row` without its raw per-column detail."""
    return {key: value for key, value in row.items() if key not in RAW_KEYS}


def make(meta, rows, checks, goal_texts, samples=False, acceptance=None, typed=None,
         dirty=None):
    """The record of a run: `checks` as goals.judge gives them (with typed.judge's and
    dirty.judge's), `goal_texts` as goals.GOALS (with typed.GOALS and dirty.GOALS),
    `acceptance` as acceptance.table gives it, `typed` as typed.measure gives it and `dirty`
    as dirty.measure does (None: not taken)."""
    made = {
        'meta': meta,
        'goal_texts': dict(goal_texts),
        'rows': [row if samples else slim(row) for row in rows],
        'goals': [check.as_dict() for check in checks],
    }
    if acceptance is not None:
        made['acceptance'] = acceptance
    if typed is not None:
        made['typed'] = typed
    if dirty is not None:
        made['dirty'] = dirty
    return made


def dumps(record):
    """`record` as JSON text: one line per entry of the meta and the goal texts, per row and
    per goal check, per table and text of the acceptance, and per figure of the typed columns
    and of the dirty data (a line per row)."""
    def entries(pairs):
        return ',\n'.join(f'  {pair}' for pair in pairs)

    def mapping(values):
        return entries(f'{json.dumps(key)}: {json.dumps(value)}' for key, value in values.items())

    def items(values):
        return entries(json.dumps(value) for value in values)

    def acceptance(tables):
        return '[\n' + ',\n'.join(
            f'  {{"title": {json.dumps(table["title"])}, '
            f'"columns": {json.dumps(table["columns"])}, "rows": [\n'
            + ',\n'.join(f'   {json.dumps(row)}' for row in table['rows']) + '\n  ]}'
            for table in tables) + '\n ]'

    def figures_of(figures):
        rest = {key: value for key, value in figures.items() if key != 'rows'}
        return ('{\n' + ',\n'.join(f'  {json.dumps(key)}: {json.dumps(value)}'
                                     for key, value in rest.items())
                + ',\n  "rows": [\n' + ',\n'.join(f'   {json.dumps(row)}'
                                                  for row in figures['rows']) + '\n  ]\n }')

    return ('{\n'
            f' "meta": {{\n{mapping(record["meta"])}\n }},\n'
            f' "goal_texts": {{\n{mapping(record["goal_texts"])}\n }},\n'
            f' "rows": [\n{items(record["rows"])}\n ],\n'
            f' "goals": [\n{items(record["goals"])}\n ]'
            + (f',\n "acceptance": {acceptance(record["acceptance"])}' if 'acceptance' in record
               else '')
            + (f',\n "typed": {figures_of(record["typed"])}' if 'typed' in record else '')
            + (f',\n "dirty": {figures_of(record["dirty"])}' if 'dirty' in record else '') +
            '\n}\n')


def write(path, record):
    with open(path, 'w') as out:
        out.write(dumps(record))


def read(path):
    with open(path) as source:
        return json.load(source)
