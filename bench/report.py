"""The printed table, the goals and the legend."""

import statistics

import engines
from cases import SPECS
from goals import summary


def _ns(value):
    if value is None:
        return 'n/a'
    return f'{value:,.0f}' if value >= 1000 else f'{value:.1f}'


def _ratio(value):
    return 'n/a' if value is None else f'{value:.2f}'


# The headings of the figures cells() gives, in its order.
CELL_HEADINGS = ('function', 'input', 'quenfold ns', 'floor ns', 'peer ns', 'fastnumbers ns',
                 'quenfold/floor', 'quenfold/peer', 'quenfold/fastnumbers')
RIGHT_ALIGNED = CELL_HEADINGS[2:]


def cells(row, same_as_floor):
    """A row's figures as printed: function, case, the timings of quenfold, the floor, the peer
    and the library (fastnumbers, '' where there is none) and the three ratios."""
    floor = 'raises' if row['floor_raises'] else _ns(row['floor_ns'])
    peer = same_as_floor if row['peer_is_floor'] else _ns(row['peer_ns'])
    library = _ns(row.get('library_ns')) if row.get('library_ns') is not None else ''
    q_library = _ratio(row.get('quenfold_library')) if library else ''
    return (row['function'], row['case'], _ns(row['quenfold_ns']), floor, peer, library,
            _ratio(row['quenfold_floor']), _ratio(row['quenfold_peer']), q_library)


def table(rows, net):
    if not single_rows(rows):
        return ''
    head = (f'{"function":<17} {"case":<14} {"quenfold":>10} {"floor":>10} {"peer":>10} '
            f'{"fastnum":>10} {"q/floor":>7} {"q/peer":>7} {"q/fastn":>7} {"spread":>6}')
    loop = 'without' if net else 'with'
    lines = [f'ns per call {loop} the timing loop, minimum over the repeats; '
             'spread: median above minimum, worst column; fastnum: fastnumbers', head,
             '-' * len(head)]
    for row in single_rows(rows):
        function, case, quenfold, floor, peer, library, q_floor, q_peer, q_library = cells(
            row, '=floor')
        lines.append(f'{function:<17} {case:<14} {quenfold:>10} {floor:>10} {peer:>10} '
                     f'{library:>10} {q_floor:>7} {q_peer:>7} {q_library:>7} '
                     f'{row["spread"] * 100:>5.1f}%')
    return '\n'.join(lines)


def _count(value):
    return 'n/a' if value is None else f'{value:,.0f}'


def single_rows(rows):
    """The rows of the functions of one text (all but the column forms)."""
    return [row for row in rows if not row.get('texts')]


def column_rows(rows):
    return [row for row in rows if row.get('texts')]


def instructions(rows):
    """Instructions per call of the counted cases, their ratios, and the time ratios beside."""
    counted = [row for row in single_rows(rows) if row.get('counted')]
    if not counted:
        return 'Instructions per call: no counted case measured' if single_rows(rows) else ''
    head = (f'{"function":<17} {"case":<14} {"quenfold":>10} {"floor":>10} {"peer":>10} '
            f'{"fastnum":>10} {"q/floor":>7} {"q/peer":>7} {"q/fastn":>7}   time: '
            f'{"q/floor":>7} {"q/fastn":>7}')
    lines = ['Instructions per call (callgrind, bench/callgrind.sh), which judge the goals of '
             'the number functions; the time ratios of the table above beside them', head,
             '-' * len(head)]
    for row in counted:
        (function, case, q, floor, peer, library, r_floor, r_peer, r_library, t_floor,
         t_library) = instruction_cells(row, '=floor')
        lines.append(f'{function:<17} {case:<14} {q:>10} {floor:>10} {peer:>10} {library:>10} '
                     f'{r_floor:>7} {r_peer:>7} {r_library:>7}         '
                     f'{t_floor:>7} {t_library:>7}')
    return '\n'.join(lines)


# The headings of the figures instruction_cells() gives, in its order.
INSTRUCTION_HEADINGS = ('function', 'input', 'quenfold', 'floor', 'peer', 'fastnumbers',
                        'quenfold/floor', 'quenfold/peer', 'quenfold/fastnumbers',
                        'time quenfold/floor', 'time quenfold/fastnumbers')


def instruction_cells(row, same_as_floor):
    """A counted row's instructions per call of each shape, their ratios, and the time ratios
    beside them."""
    ir = row.get('instructions') or {}
    q = ir.get('quenfold')
    peer = same_as_floor if row['peer_is_floor'] else _count(ir.get('peer'))
    library = _count(ir.get('library')) if 'library' in ir else ''
    ratios = [_ratio(None if q is None or not ir.get(other) else q / ir[other])
              for other in ('floor', 'peer' if not row['peer_is_floor'] else 'floor',
                            'library')]
    if not library:
        ratios[2] = ''
    return (row['function'], row['case'], _count(q), _count(ir.get('floor')), peer, library,
            *ratios, _ratio(row['quenfold_floor']),
            _ratio(row.get('quenfold_library')) if library else '')


# The headings of the figures per_call_cells() gives, in its order.
PER_CALL_HEADINGS = ('function', 'input', 'quenfold', 'floor', 'peer', 'quenfold/floor',
                     'quenfold/peer', 'goal', 'verdict')
# The goals judged on the calls as written, and the ratio each bounds.
_PER_CALL_GOALS = {'one call written': 'quenfold/floor', 'peer written': 'quenfold/peer'}


def per_call_rows(rows):
    return [row for row in single_rows(rows) if row.get('written')]


def per_call_cells(row, checks, fails='FAILS'):
    """A row's instructions per call as a user writes the calls (quenfold's, the floor's, the
    peer's), quenfold's ratios to them, and the goal judged on them with its verdict, from
    `checks` (the record's goal checks, as dicts)."""
    ir = row['written']
    q, floor, peer = ir.get('quenfold'), ir.get('floor'), ir.get('peer')
    found = [(ratio, check) for goal, ratio in _PER_CALL_GOALS.items()
             for check in checks if (check['goal'], check['function'], check['case']) ==
             (goal, row['function'], row['case'])]
    goal = verdict = ''
    if found:
        ratio, check = found[0]
        goal = f'{ratio} <= {check["limit"]:g}'
        verdict = {True: 'holds', False: fails, None: 'n/a'}[check['holds']]
    return (row['function'], row['case'], _count(q),
            _count(floor) if 'floor' in ir else 'raises',
            _count(peer) if 'peer' in ir else '= floor',
            _ratio(q / floor) if q is not None and floor else 'n/a',
            (_ratio(q / peer) if q is not None and peer else 'n/a') if 'peer' in ir else '',
            goal, verdict)


def per_call(rows, checks):
    """The per-call table: instructions per call of the calls as a user writes them."""
    mine = per_call_rows(rows)
    if not mine:
        return ''
    short = [heading.replace('quenfold/', 'q/') for heading in PER_CALL_HEADINGS]
    return _columns_text(short, [per_call_cells(row, checks) for row in mine],
                         'Per call, as a user writes it: instructions per call (callgrind, '
                         'bench/callgrind.sh --written) of Glyphwork.f(a0, ...), the floor as '
                         'written (str.upper(a0)) and the peer a global function')


# The headings of the figures column_cells() gives, in its order: ns per text.
COLUMN_HEADINGS = ('function', 'input', 'quenfold', 'list(map)', 'fastnumbers', 'polars',
                   'pyarrow', 'polars typed', 'pyarrow typed', 'floor', 'quenfold/list(map)',
                   'quenfold/fastnumbers', 'quenfold/polars', 'quenfold/pyarrow')


def _engine_cell(row, key):
    if key not in engines.texts(row['function']):
        return ''  # the function has no such peer
    if key in row['engines_refuse']:
        return 'refuses'
    return _ns(_per_text(row, row['engines_ns'].get(key)))


def _per_text(row, value):
    return None if value is None else value / row['texts']


def column_cells(row):
    """A column form's row as printed: ns per text of quenfold, the mapped single function,
    fastnumbers, the engines to a list and to their typed column, and the floor; then
    quenfold's ratios to the mapped function, fastnumbers and the engines' lists."""
    library = row.get('library_ns')
    has_library = bool(SPECS[row['function']].library_text)

    def engine_ratio(name):
        if name not in engines.texts(row['function']):
            return ''
        return 'refuses' if name in row['engines_refuse'] else _ratio(row.get(f'quenfold_{name}'))
    return (row['function'], row['case'], _ns(_per_text(row, row['quenfold_ns'])),
            _ns(_per_text(row, row['peer_ns'])),
            _ns(_per_text(row, library)) if has_library else '',
            *(_engine_cell(row, key) for key in engines.KEYS),
            _ns(_per_text(row, row['floor_ns'])), _ratio(row['quenfold_peer']),
            _ratio(row.get('quenfold_library')) if has_library else '',
            *(engine_ratio(name) for name in engines.NAMES))


def _columns_text(headings, cells, title):
    """A table of `cells` (rows of strings) under `headings`, names left, figures right."""
    widths = [max(len(heading), *(len(cell[i]) for cell in cells))
              for i, heading in enumerate(headings)]
    def line(values):
        return ' '.join(value.ljust(width) if i < 2 else value.rjust(width)
                        for i, (value, width) in enumerate(zip(values, widths))).rstrip()
    head = line(headings)
    return '\n'.join([title, head, '-' * len(head), *map(line, cells)])


def columns(rows):
    """The column forms' table: ns per text against the mapped function and the engines."""
    mine = column_rows(rows)
    if not mine:
        return ''
    texts = mine[0]['texts']
    short = [heading.replace('quenfold/', 'q/').replace('fastnumbers', 'fastn')
             for heading in COLUMN_HEADINGS]
    return _columns_text(short, [column_cells(row) for row in mine],
                         f'Column forms: ns per text (one call on {texts:,} texts, minimum over '
                         'the repeats, divided by the texts), from a list of texts to a list of '
                         'results; typed: the engine\'s own column, no list')


# The headings of the figures column_instruction_cells() gives, in its order.
COLUMN_INSTRUCTION_HEADINGS = ('function', 'input', 'quenfold', 'list(map)', 'fastnumbers',
                               'floor', 'quenfold/list(map)', 'quenfold/fastnumbers',
                               'quenfold/floor', 'time quenfold/floor')


def column_instruction_cells(row):
    """A column form's instructions per text of each shape counted, quenfold's ratios, and
    beside them quenfold/floor in time."""
    ir = row.get('instructions') or {}

    def per_text(shape):
        value = _per_text(row, ir.get(shape))
        return 'n/a' if value is None else f'{value:,.1f}'

    def ratio(shape):
        q = ir.get('quenfold')
        return _ratio(None if q is None or not ir.get(shape) else q / ir[shape])
    has_library = bool(SPECS[row['function']].library_text)
    return (row['function'], row['case'], per_text('quenfold'), per_text('peer'),
            per_text('library') if has_library else '', per_text('floor'), ratio('peer'),
            ratio('library') if has_library else '', ratio('floor'),
            _ratio(row.get('quenfold_floor')))


def column_instructions(rows):
    mine = [row for row in column_rows(rows) if row.get('counted')]
    if not mine:
        return ''
    short = [heading.replace('quenfold/', 'q/').replace('fastnumbers', 'fastn')
             for heading in COLUMN_INSTRUCTION_HEADINGS]
    return _columns_text(short, [column_instruction_cells(row) for row in mine],
                         'Column forms: instructions per text (callgrind), which judge their '
                         'goals against the mapped function, the floor and the unpadded texts; '
                         'time quenfold/floor beside')


def per_point(rows):
    if not any(row['long'] for row in rows):
        return ''
    lines = ['Long inputs, ns per code point read (quenfold, floor) and their ratio']
    for row in rows:
        if row['long']:
            q, f = row['quenfold_ns_per_point'], row['floor_ns_per_point']
            lines.append(f'  {row["function"]:<17} {row["case"]:<13} '
                         f'{"n/a" if q is None else f"{q:.4f}":>8} {f:>8.4f} '
                         f'{_ratio(row["per_point_ratio"]):>6}')
    return '\n'.join(lines)


def noise(rows, loop_ns, def_ns, net, load_before, load_after):
    spreads = sorted(s for row in rows for s in row['spreads'].values())
    worst = max(rows, key=lambda row: row['spread'])
    return '\n'.join([
        f'Noise: spread of the median above the minimum over {len(spreads)} measured columns: '
        f'median {statistics.median(spreads) * 100:.1f}%, '
        f'90th percentile {spreads[int(0.9 * (len(spreads) - 1))] * 100:.1f}%, '
        f'worst {worst["spread"] * 100:.1f}% ({worst["function"]} {worst["case"]})',
        f'Timing loop overhead per call: {loop_ns:.1f} ns, '
        f'{"subtracted from" if net else "included in"} every figure',
        f'A call of an empty Python function of two parameters (the price of a peer written with '
        f'def): {def_ns:.1f} ns',
        'Load average (1, 5, 15 min) before: {:.2f} {:.2f} {:.2f}, after: {:.2f} {:.2f} {:.2f}'
        .format(*load_before, *load_after),
    ])


def goals(checks):
    lines = ['Goals']
    for goal, text, holds, fails, unavailable in summary(checks):
        mine = [c for c in checks if c.goal == goal]
        if not mine:
            lines.append(f'  {text}: no case measured')
            continue
        lines.append(f'  {text}: {holds} hold, {fails} fail, {unavailable} not available')
        for check in mine:
            if check.holds is not None:
                verdict = 'holds' if check.holds else 'FAILS'
                lines.append(f'    {verdict:<5}  {check.function:<17} {check.case:<13} '
                             f'{check.value:6.2f}')
        missing = sorted({c.function for c in mine if c.holds is None})
        if missing:
            lines.append(f'    not available: {", ".join(missing)}')
    return '\n'.join(lines)


def legend(names):
    lines = ['Floor and peer of each function']
    for name in names:
        spec = SPECS[name]
        peer = spec.peer_text or 'the floor'
        library = f'; fastnumbers {spec.library_text}' if spec.library_text else ''
        lines.append(f'  {name:<17} floor {spec.floor_text}; peer {peer}{library}')
        lines += [f'    {key:<13} {text}' for key, text in engines.texts(name).items()]
    return '\n'.join(lines)
