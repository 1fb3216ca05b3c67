"""Timing of call shapes with timeit.

Each call is timed as `f(a0, a1, ...)` where `f` and the arguments are local variables of the
timing loop, the way a user calls a function bound by `from ... import f`.  All columns are
timed the same way, so name and attribute lookups do not enter the ratios.  The per-call table
counts statements as a user writes them (make_statement_timer), the lookups included.
"""

import statistics
import timeit
from dataclasses import dataclass


def make_timer(function, args, call=True, kwargs=None):
    """A timer of `f(a0, ..., key=k0, ...)`; with call=False, of the same loop without the call.
    Keyword values are local variables too, as a user's constants would be."""
    kwargs = kwargs or {}
    names = [f'a{i}' for i in range(len(args))]
    keys = [f'k{i}' for i in range(len(kwargs))]
    setup = '\n'.join(['f = _function', *(f'{name} = _args[{i}]' for i, name in enumerate(names)),
                       *(f'{key} = _kwargs[{word!r}]' for key, word in zip(keys, kwargs))])
    arguments = names + [f'{word}={key}' for word, key in zip(kwargs, keys)]
    return timeit.Timer(f'f({", ".join(arguments)})' if call else 'pass', setup,
                        globals={'_function': function, '_args': tuple(args), '_kwargs': kwargs})


def make_statement_timer(statement, namespace, arguments, call=True):
    """A timer of `statement` as a user writes it, its names looked up as a program looks them
    up: the arguments ({name: value}) local variables of the loop, every other name a global
    of it (`namespace`; builtins as builtins).  With call=False, of the same loop without it."""
    setup = '\n'.join(f'{name} = _args[{name!r}]' for name in arguments)
    return timeit.Timer(statement if call else 'pass', setup,
                        globals={**namespace, '_args': dict(arguments)})


def loop_overhead_ns():
    """Cost of one iteration of the timing loop itself, which every figure includes."""
    timer = timeit.Timer('pass')
    number = 10**6
    return min(timer.repeat(7, number)) / number * 1e9


def _empty(a, b):
    return a


def python_call_ns():
    """Cost of calling an empty two-parameter Python function, as a peer written with def pays."""
    timer = make_timer(_empty, ('', ''))
    number = 10**6
    return min(timer.repeat(7, number)) / number * 1e9


def calibrate(timer, target_seconds):
    """A loop count that makes one sample take about target_seconds (and warms the call up)."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= target_seconds / 5:
            return max(1, round(number * target_seconds / elapsed))
        number *= 10 if elapsed < target_seconds / 100 else 2


@dataclass
class Samples:
    """Nanoseconds per call, one figure per repeat."""
    ns: list

    @property
    def best(self):
        return min(self.ns)

    @property
    def median(self):
        return statistics.median(self.ns)

    @property
    def spread(self):
        """How far the median lies above the minimum, as a fraction of the minimum."""
        return self.median / self.best - 1


def measure(timers, repeats, target_seconds):
    """Times every timer of a dict `repeats` times, interleaved: each round takes one sample of
    each column, in a rotating order, so a change of machine load falls on all columns alike."""
    numbers = {key: calibrate(timer, target_seconds) for key, timer in timers.items()}
    samples = {key: Samples([]) for key in timers}
    keys = list(timers)
    for round_ in range(repeats):
        shift = round_ % len(keys)
        for key in keys[shift:] + keys[:shift]:
            number = numbers[key]
            samples[key].ns.append(timers[key].timeit(number) / number * 1e9)
    return samples
