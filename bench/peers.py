"""What a Python user writes in place of a quenfold function that is more than one call.

Each peer gives the same result as the quenfold function on the benchmark's inputs and is
written the way a user would write it: method calls on the argument, plain expressions.
Functions that are one interpreter call have no entry here; their peer is that call.
"""

import re


def find_first(s, sub):
    i = s.find(sub)
    return (i, i + len(sub)) if i >= 0 else (-1, -1)


def find_last(s, sub):
    return (i, i + len(sub)) if (i := s.rfind(sub)) >= 0 else (-1, -1)


def find_nth(s, sub, n):
    start = 0
    count = 0
    while True:
        pos = s.find(sub, start)
        if pos == -1:
            return (-1, -1)
        if count == n:
            return (pos, pos + len(sub))
        count += 1
        start = pos + 1


def replace_first(s, old, new):
    i = s.find(old)
    return s[:i] + new + s[i + len(old):] if i >= 0 else s


def replace_last(s, old, new):
    i = s.rfind(old)
    return s[:i] + new + s[i + len(old):] if i >= 0 else s


def icequals(str1, str2):
    return str1.lower() == str2.lower()


def is_alpha(string):
    return re.fullmatch('[A-Za-z]+', string) is not None


def is_punct(string):
    return re.fullmatch(r'[^\w\s]', string) is not None


def is_any_of(s1, s2):
    return not set(s1).isdisjoint(s2)


def is_num(string):
    try:
        float(string)
        return True
    except ValueError:
        return False


_BOOL_WORDS = {
    'true': True, 'yes': True, '1': True, 'on': True,
    'false': False, 'no': False, '0': False, 'off': False,
}


def transmute_bool(string):
    return _BOOL_WORDS[string.lower()]


def mapped(single):
    """The peer of a column form: the single function mapped over the column."""
    def each(texts):
        return list(map(single, texts))
    return each
