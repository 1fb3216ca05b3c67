"""The performance goals, judged from the measured rows."""

from dataclasses import dataclass

from cases import DIGITS, MULTI_CALL, ONE_CALL

ONE_CALL_LIMIT = 1.3
PEER_LIMIT = 0.6
NOT_A_NUMBER_LIMIT = 2.0
PER_POINT_LIMIT = 1.10
PLAIN_DECIMAL_LIMIT = 0.45
IS_NUM_LIMIT = 0.35
DIGITS_LIMIT = 1.0
SMALL_INT_LIMIT = 0.6
DISJOINT_LIMIT = 0.2
DISJOINT_NS = {300_000: 10e6}  # texts of this length: at most this many ns per call

GOALS = {
    'one call': f'one interpreter call plus binding: quenfold/floor <= {ONE_CALL_LIMIT}',
    'peer': f'peer is more than one call: quenfold/peer <= {PEER_LIMIT}',
    'is_num number': 'is_num on a number: faster than float(t)',
    'is_num not a number': f'is_num on a text that is not a number: <= {NOT_A_NUMBER_LIMIT} x '
                           'is_num on a number',
    'long': f'long inputs: quenfold cost per code point <= {PER_POINT_LIMIT} x the floor\'s',
    'plain decimal': f'transmute_double on a plain decimal: <= {PLAIN_DECIMAL_LIMIT} x float(t)',
    'is_num fast': f'is_num on a number: <= {IS_NUM_LIMIT} x float(t)',
    'digits': f'is_num and transmute_double on {DIGITS} digits: <= {DIGITS_LIMIT} x float(t)',
    'small int': f'transmute_int on a small number: <= {SMALL_INT_LIMIT} x int(t)',
    'disjoint': f'is_any_of, texts with no code point in common: <= {DISJOINT_LIMIT} x the peer',
    'disjoint ms': 'is_any_of, texts of ' + ', '.join(f'{n:,}' for n in DISJOINT_NS) +
                   ' code points with none in common: under ' +
                   ', '.join(f'{ns / 1e6:g} ms' for ns in DISJOINT_NS.values()),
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


def judge(rows):
    checks = []
    number_ns = {row['function']: row['quenfold_ns'] for row in rows
                 if row['role'] == 'number' and row['case'] == 'number'}
    for row in rows:
        q = row['quenfold_ns']
        if row['long']:
            checks.append(_check('long', row, row['per_point_ratio'], PER_POINT_LIMIT))
            continue
        # Long texts whose floor is not the same work; they have goals of their own only.
        if row['role'] == 'digits':
            checks.append(_check('digits', row, row['quenfold_floor'], DIGITS_LIMIT))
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
            checks.append(_check('is_num fast', row, row['quenfold_floor'], IS_NUM_LIMIT))
        elif row['role'] == 'plain decimal':
            checks.append(_check('plain decimal', row, row['quenfold_floor'],
                                 PLAIN_DECIMAL_LIMIT))
        elif row['role'] == 'small int':
            checks.append(_check('small int', row, row['quenfold_floor'], SMALL_INT_LIMIT))
        elif row['role'] == 'not a number':
            value = _ratio(q, number_ns.get(row['function']))
            checks.append(_check('is_num not a number', row, value, NOT_A_NUMBER_LIMIT))
    return checks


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
