"""The performance goals, judged from the measured rows."""

from dataclasses import dataclass

from cases import COLUMN_FORM, DIGITS, MULTI_CALL, ONE_CALL

ONE_CALL_LIMIT = 1.3
PEER_LIMIT = 0.6
NOT_A_NUMBER_LIMIT = 2.0
PER_POINT_LIMIT = 1.10
DIGITS_LIMIT = 1.0
SMALL_INT_LIMIT = 0.6
DISJOINT_LIMIT = 0.2
DISJOINT_NS = {300_000: 10e6}  # texts of this length: at most this many ns per call
# The goals of the number functions, judged in instructions per call (callgrind).
IS_NUM_INSTRUCTIONS = 260  # is_num('3.14')
DOUBLE_INSTRUCTIONS = 420  # transmute_double('3.14')
DOUBLE_17_INSTRUCTIONS = 480  # transmute_double on 17 significant digits
SEVENTEEN_DIGITS_LIMIT = 0.25  # is_num on 17 significant digits, of float(t)
IS_NUM_DIGITS_LIMIT = 0.3  # is_num on '1' * 4000 and '0.' + '1' * 4000, of float(t)
IS_NUM_LONG_LIMIT = 0.5  # is_num on a long text of the costly kinds, of float(t)
LIBRARY_CHECK_LIMIT = 0.5  # is_num, of fastnumbers' check, on every case
LIBRARY_SHORT_LIMIT = 0.6  # transmute_double and transmute_int, of fastnumbers', short texts
LIBRARY_DIGITS_LIMIT = 1.0  # the same on 4,000 digits and on long texts
# The column forms: instructions per text, of the single function mapped over the column (on
# the 'column reference' inputs), and time per text, of the engines' and fastnumbers' lists.
COLUMN_INSTRUCTION_LIMITS = {'is_num_each': 0.3, 'transmute_double_each': 0.5,
                             'transmute_int_each': 0.5}
COLUMN_POLARS_LIMITS = {'is_num_each': 0.5, 'transmute_double_each': 0.7,
                        'transmute_int_each': 0.7}
COLUMN_PYARROW_LIMIT = 0.5
COLUMN_FASTNUMBERS_LIMIT = 0.5
# The column forms against their floor (a bare loop of fast_float building the same list),
# instructions per text: {(function, case): limit}.
COLUMN_FLOOR_LIMITS = {('transmute_double_each', '17 digits'): 1.25,
                       ('transmute_double_each', 'short decimals'): 1.1,
                       ('transmute_int_each', 'integers'): 1.1}
# Padded texts (' 12.5 '), instructions per text, of the same texts unpadded.
COLUMN_PADDED_LIMIT = 1.2
COLUMN_PADDED = {'is_num_each': 'short decimals', 'transmute_double_each': 'short decimals'}

GOALS = {
    'one call': f'one interpreter call plus binding: quenfold/floor <= {ONE_CALL_LIMIT}',
    'peer': f'peer is more than one call: quenfold/peer <= {PEER_LIMIT}',
    'one call written': 'one interpreter call plus binding, in instructions per call as a user '
                        'writes it (`Glyphwork.to_upper(s)` against `str.upper(s)`): '
                        f'quenfold/floor <= {ONE_CALL_LIMIT}',
    'peer written': 'peer is more than one call, in instructions per call as a user writes it '
                    '(`Glyphwork.find_nth(s, sub, n)` against the helper `find_nth(s, sub, n)`): '
                    f'quenfold/peer <= {PEER_LIMIT}',
    'is_num number': 'is_num on a number: faster than float(t)',
    'is_num not a number': f'is_num on a text that is not a number: <= {NOT_A_NUMBER_LIMIT} x '
                           'is_num on a number',
    'long': f'long inputs: quenfold cost per code point <= {PER_POINT_LIMIT} x the floor\'s',
    'is_num 3.14': f"is_num('3.14'): <= {IS_NUM_INSTRUCTIONS} instructions",
    'double 3.14': f"transmute_double('3.14'): <= {DOUBLE_INSTRUCTIONS} instructions",
    'is_num 17 digits': f'is_num on 17 significant digits: <= {SEVENTEEN_DIGITS_LIMIT} x float(t)',
    'double 17 digits': f'transmute_double on 17 significant digits: <= {DOUBLE_17_INSTRUCTIONS} '
                        'instructions',
    'digits': f'the number functions on {DIGITS} digits: <= {DIGITS_LIMIT} x float(t) or int(t)',
    'is_num digits': f"is_num on '1' * {DIGITS} and '0.' + '1' * {DIGITS}: "
                     f'<= {IS_NUM_DIGITS_LIMIT} x float(t)',
    'long number': f'long texts of the costly kinds: is_num <= {IS_NUM_LONG_LIMIT} x and '
                   f'transmute_double <= {DIGITS_LIMIT} x float(t)',
    'fastnumbers check': f'is_num: <= {LIBRARY_CHECK_LIMIT} x fastnumbers.check_float',
    'fastnumbers conversion': f'transmute_double, transmute_int: <= {LIBRARY_SHORT_LIMIT} x '
                              f'fastnumbers.float, fastnumbers.int on short texts, '
                              f'<= {LIBRARY_DIGITS_LIMIT} x on {DIGITS} digits and long texts',
    'small int': f'transmute_int on a small number: <= {SMALL_INT_LIMIT} x int(t)',
    'disjoint': f'is_any_of, texts with no code point in common: <= {DISJOINT_LIMIT} x the peer',
    'disjoint ms': 'is_any_of, texts of ' + ', '.join(f'{n:,}' for n in DISJOINT_NS) +
                   ' code points with none in common: under ' +
                   ', '.join(f'{ns / 1e6:g} ms' for ns in DISJOINT_NS.values()),
    'column instructions': 'the column forms on short decimals (integers for transmute_int_each), '
                           'instructions per text: ' +
                           ', '.join(f'{name} <= {limit} x'
                                     for name, limit in COLUMN_INSTRUCTION_LIMITS.items()) +
                           ' list(map(single, texts))',
    'column floor': 'the column forms, instructions per text, of the floor that parses each text '
                    'with fast_float (std::from_chars for integers) and builds the same list: ' +
                    ', '.join(f'{function} on {case} <= {limit} x'
                              for (function, case), limit in COLUMN_FLOOR_LIMITS.items()),
    'column padded': 'the column forms on the padded texts (\' 12.5 \'), instructions per text: '
                     + ', '.join(f'{function} <= {COLUMN_PADDED_LIMIT} x on the same {case}'
                                 for function, case in COLUMN_PADDED.items()) + ' unpadded',
    'column polars': 'the column forms, time per text: ' +
                     ', '.join(f'{name} <= {limit} x'
                               for name, limit in COLUMN_POLARS_LIMITS.items()) +
                     ' polars\' cast to a list (is_num_each: its cast-and-test)',
    'column pyarrow': 'transmute_double_each, transmute_int_each, time per text: '
                      f'<= {COLUMN_PYARROW_LIMIT} x pyarrow\'s cast to a list',
    'column fastnumbers': 'transmute_double_each, transmute_int_each, time per text: '
                          f'<= {COLUMN_FASTNUMBERS_LIMIT} x fastnumbers.try_float, try_int'
                          '(texts, map=list), padded texts too',
}


@dataclass
class Check:
    goal: str
    function: str
    case: str
    value: float | None  # the measured figure; None: not available
    limit: float
    holds: bool | None  # None: not available

    def as_dict(self):
        return dict(self.__dict__)


def _check(goal, row, value, limit, strict=False):
    holds = None if value is None else (value < limit if strict else value <= limit)
    return Check(goal, row['function'], row['case'], value, limit, holds)


def _ratio(a, b):
    return None if a is None or b is None else a / b


def _counted(row):
    """The row with its figures in instructions per call in place of ns, for the goals of a
    counted case (None where there is no count)."""
    ir = row.get('instructions') or {}
    q, floor = ir.get('quenfold'), ir.get('floor')
    peer = floor if row['peer_is_floor'] else ir.get('peer')
    return dict(row, quenfold_ns=q, floor_ns=floor, peer_ns=peer, library_ns=ir.get('library'),
                quenfold_floor=_ratio(q, floor), quenfold_peer=_ratio(q, peer),
                quenfold_library=_ratio(q, ir.get('library')))


def _number_checks(row):
    """The goals that only the number functions have, from a counted row."""
    checks = []
    q, function, role = row['quenfold_ns'], row['function'], row['role']
    if row['case'] == '3.14' and function == 'is_num':
        checks.append(_check('is_num 3.14', row, q, IS_NUM_INSTRUCTIONS))
    if row['case'] == '3.14' and function == 'transmute_double':
        checks.append(_check('double 3.14', row, q, DOUBLE_INSTRUCTIONS))
    if row['case'] == '17 digits' and function == 'is_num':
        checks.append(_check('is_num 17 digits', row, row['quenfold_floor'],
                             SEVENTEEN_DIGITS_LIMIT))
    if row['case'] == '17 digits' and function == 'transmute_double':
        checks.append(_check('double 17 digits', row, q, DOUBLE_17_INSTRUCTIONS))
    if function == 'is_num' and role == 'digits' and 'ones' in row['case']:
        checks.append(_check('is_num digits', row, row['quenfold_floor'], IS_NUM_DIGITS_LIMIT))
    if role == 'long number':
        limit = IS_NUM_LONG_LIMIT if function == 'is_num' else DIGITS_LIMIT
        checks.append(_check('long number', row, row['quenfold_floor'], limit))
    if row.get('library_ns') is not None or row.get('instructions'):
        if function == 'is_num':
            checks.append(_check('fastnumbers check', row, row['quenfold_library'],
                                 LIBRARY_CHECK_LIMIT))
        elif row.get('instructions') and 'library' in row['instructions']:
            long = role in ('digits', 'int digits', 'long number')
            checks.append(_check('fastnumbers conversion', row, row['quenfold_library'],
                                 LIBRARY_DIGITS_LIMIT if long else LIBRARY_SHORT_LIMIT))
    return checks


def _column_checks(row):
    """The goals of a column form's row: in instructions per text against the mapped single
    function, in time per text against the engines (where they take the texts) and
    fastnumbers."""
    function = row['function']
    checks = []
    if row['role'] == 'column reference':
        ir = row.get('instructions') or {}
        checks.append(_check('column instructions', row,
                             _ratio(ir.get('quenfold'), ir.get('peer')),
                             COLUMN_INSTRUCTION_LIMITS[function]))
    ir = row.get('instructions') or {}
    if (function, row['case']) in COLUMN_FLOOR_LIMITS:
        checks.append(_check('column floor', row, _ratio(ir.get('quenfold'), ir.get('floor')),
                             COLUMN_FLOOR_LIMITS[function, row['case']]))
    refused = row['engines_refuse']
    if 'polars' not in refused:
        checks.append(_check('column polars', row, row['quenfold_polars'],
                             COLUMN_POLARS_LIMITS[function]))
    if function != 'is_num_each':
        if 'pyarrow' not in refused:
            checks.append(_check('column pyarrow', row, row['quenfold_pyarrow'],
                                 COLUMN_PYARROW_LIMIT))
        checks.append(_check('column fastnumbers', row, row['quenfold_library'],
                             COLUMN_FASTNUMBERS_LIMIT))
    return checks


def _padded_checks(rows):
    """The padded columns' goal: instructions per text, of the same texts unpadded."""
    quenfold = {(row['function'], row['case']): (row.get('instructions') or {}).get('quenfold')
                for row in rows}
    return [_check('column padded', row,
                   _ratio(quenfold[key], quenfold.get((row['function'], COLUMN_PADDED[key[0]]))),
                   COLUMN_PADDED_LIMIT)
            for row in rows for key in [(row['function'], row['case'])]
            if row['case'] == 'padded' and row['function'] in COLUMN_PADDED]


def _written_checks(row):
    """The goals of one call and of the peer, on the instructions of a row's calls as a user
    writes them (the per-call table)."""
    ir = row.get('written') or {}
    if not ir:
        return []
    q = ir.get('quenfold')
    if row['group'] == ONE_CALL:
        return [_check('one call written', row, _ratio(q, ir.get('floor')), ONE_CALL_LIMIT)]
    if row['group'] == MULTI_CALL:
        return [_check('peer written', row, _ratio(q, ir.get('peer')), PEER_LIMIT)]
    return []


def judge(rows):
    """The checks of every goal.  The rows of counted cases (the number functions) are judged
    in instructions per call, the others in ns; the column forms' rows in both, per text."""
    column_rows = [row for row in rows if row['group'] == COLUMN_FORM]
    column_checks = [check for row in column_rows for check in _column_checks(row)]
    column_checks += _padded_checks(column_rows)
    written_checks = [check for row in rows for check in _written_checks(row)]
    rows = [_counted(row) if row.get('counted') else row for row in rows
            if row['group'] != COLUMN_FORM]
    checks = []
    number_ns = {row['function']: row['quenfold_ns'] for row in rows
                 if row['role'] == 'number' and row['case'] == 'number'}
    for row in rows:
        if row.get('counted'):
            checks.extend(_number_checks(row))
        q = row['quenfold_ns']
        if row['long']:
            checks.append(_check('long', row, row['per_point_ratio'], PER_POINT_LIMIT))
            continue
        # Long texts whose floor is not the same work; they have goals of their own only.
        if row['role'] == 'digits':
            checks.append(_check('digits', row, row['quenfold_floor'], DIGITS_LIMIT))
            continue
        if row['role'] == 'long number':
            continue
        if row['role'] == 'disjoint':
            checks.append(_check('disjoint', row, row['quenfold_peer'], DISJOINT_LIMIT))
            if row['points'] in DISJOINT_NS:
                checks.append(_check('disjoint ms', row, None if q is None else q / 1e6,
                                     DISJOINT_NS[row['points']] / 1e6, strict=True))
            continue
        if row['group'] == ONE_CALL:
            checks.append(_check('one call', row, row['quenfold_floor'], ONE_CALL_LIMIT))
        elif row['group'] == MULTI_CALL:
            checks.append(_check('peer', row, row['quenfold_peer'], PEER_LIMIT))
        if row['role'] == 'number':
            checks.append(_check('is_num number', row, row['quenfold_floor'], 1.0, strict=True))
        elif row['role'] == 'small int':
            checks.append(_check('small int', row, row['quenfold_floor'], SMALL_INT_LIMIT))
        elif row['role'] == 'not a number':
            value = _ratio(q, number_ns.get(row['function']))
            checks.append(_check('is_num not a number', row, value, NOT_A_NUMBER_LIMIT))
    return checks + written_checks + column_checks


def failed(checks):
    """The checks that fail (a figure that is not available fails none)."""
    return [c for c in checks if c.holds is False]


def summary(checks):
    """Per goal: (text, holds, fails, not available)."""
    result = []
    for goal, text in GOALS.items():
        mine = [c for c in checks if c.goal == goal]
        result.append((goal, text,
                       sum(c.holds is True for c in mine),
                       sum(c.holds is False for c in mine),
                       sum(c.holds is None for c in mine)))
    return result
