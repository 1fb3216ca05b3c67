"""The performance goals, judged from the measured rows."""

from dataclasses import dataclass

from cases import MULTI_CALL, ONE_CALL

ONE_CALL_LIMIT = 1.3
PEER_LIMIT = 0.6
NOT_A_NUMBER_LIMIT = 2.0
PER_POINT_LIMIT = 1.10

GOALS = {
    'one call': f'one interpreter call plus binding: quenfold/floor <= {ONE_CALL_LIMIT}',
    'peer': f'peer is more than one call: quenfold/peer <= {PEER_LIMIT}',
    'is_num number': 'is_num on a number: faster than float(t)',
    'is_num not a number': f'is_num on a text that is not a number: <= {NOT_A_NUMBER_LIMIT} x '
                           'is_num on a number',
    'long': f'long inputs: quenfold cost per code point <= {PER_POINT_LIMIT} x the floor\'s',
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
        if row['group'] == ONE_CALL:
            checks.append(_check('one call', row, row['quenfold_floor'], ONE_CALL_LIMIT))
        elif row['group'] == MULTI_CALL:
            checks.append(_check('peer', row, row['quenfold_peer'], PEER_LIMIT))
        if row['role'] == 'number':
            checks.append(_check('is_num number', row, row['quenfold_floor'], 1.0, strict=True))
        elif row['role'] == 'not a number':
            value = _ratio(q, number_ns.get(row['function']))
            checks.append(_check('is_num not a number', row, value, NOT_A_NUMBER_LIMIT))
    return checks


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
