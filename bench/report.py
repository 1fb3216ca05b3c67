"""The printed table, the goals and the legend."""

import statistics

from cases import SPECS
from goals import summary


def _ns(value):
    if value is None:
        return 'n/a'
    return f'{value:,.0f}' if value >= 1000 else f'{value:.1f}'


def _ratio(value):
    return 'n/a' if value is None else f'{value:.2f}'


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
    head = (f'{"function":<17} {"case":<14} {"quenfold":>10} {"floor":>10} {"peer":>10} '
            f'{"fastnum":>10} {"q/floor":>7} {"q/peer":>7} {"q/fastn":>7} {"spread":>6}')
    loop = 'without' if net else 'with'
    lines = [f'ns per call {loop} the timing loop, minimum over the repeats; '
             'spread: median above minimum, worst column; fastnum: fastnumbers', head,
             '-' * len(head)]
    for row in rows:
        function, case, quenfold, floor, peer, library, q_floor, q_peer, q_library = cells(
            row, '=floor')
        lines.append(f'{function:<17} {case:<14} {quenfold:>10} {floor:>10} {peer:>10} '
                     f'{library:>10} {q_floor:>7} {q_peer:>7} {q_library:>7} '
                     f'{row["spread"] * 100:>5.1f}%')
    return '\n'.join(lines)


def _count(value):
    return 'n/a' if value is None else f'{value:,.0f}'


def instructions(rows):
    """Instructions per call of the counted cases, their ratios, and the time ratios beside."""
    counted = [row for row in rows if row.get('counted')]
    if not counted:
        return 'Instructions per call: no counted case measured'
    head = (f'{"function":<17} {"case":<14} {"quenfold":>10} {"floor":>10} {"peer":>10} '
            f'{"fastnum":>10} {"q/floor":>7} {"q/peer":>7} {"q/fastn":>7}   time: '
            f'{"q/floor":>7} {"q/fastn":>7}')
    lines = ['Instructions per call (callgrind, bench/callgrind.sh), which judge the goals of '
             'the number functions; the time ratios of the table above beside them', head,
             '-' * len(head)]
    for row in counted:
        ir = row.get('instructions') or {}
        q = ir.get('quenfold')
        peer = '=floor' if row['peer_is_floor'] else _count(ir.get('peer'))
        library = _count(ir.get('library')) if 'library' in ir else ''
        ratios = [_ratio(None if q is None or not ir.get(other) else q / ir[other])
                  for other in ('floor', 'peer' if not row['peer_is_floor'] else 'floor',
                                'library')]
        if not library:
            ratios[2] = ''
        lines.append(f'{row["function"]:<17} {row["case"]:<14} {_count(q):>10} '
                     f'{_count(ir.get("floor")):>10} {peer:>10} {library:>10} '
                     f'{ratios[0]:>7} {ratios[1]:>7} {ratios[2]:>7}         '
                     f'{_ratio(row["quenfold_floor"]):>7} '
                     f'{_ratio(row.get("quenfold_library")) if library else "":>7}')
    return '\n'.join(lines)


def per_point(rows):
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
    return '\n'.join(lines)
