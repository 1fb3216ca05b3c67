"""The benchmark's figures as one chart: quenfold/floor and quenfold/peer for every function and
case (and, for the column forms, quenfold over polars and pyarrow), on a log scale, with the
goals' limits drawn as lines.

Called by run.py --plot FILE.png after a run, or on its own from a saved run:
    python bench/plot.py RESULTS.json FILE.png      (RESULTS.json from run.py --json)
Needs matplotlib (the dependency group bench-plot of pyproject.toml), which nothing else of
quenfold needs.
"""

import json
import sys

import goals

# (row key, legend text, marker) of the ratios drawn per row.
SERIES = [
    ('quenfold_floor', 'quenfold/floor', 'o'),
    ('quenfold_peer', 'quenfold/peer (rows whose peer is more than the floor)', 'D'),
    ('quenfold_library', 'quenfold/fastnumbers (the number functions)', 's'),
    ('quenfold_polars', 'quenfold/polars (the column forms, to a list)', '^'),
    ('quenfold_pyarrow', 'quenfold/pyarrow (the column forms, to a list)', 'v'),
]
# (limit, what it bounds, line style) of the goals' lines.
def _column_limits():
    """(limit, what it bounds, line style) of the column forms' time goals, one line per
    distinct limit."""
    bounded = {}
    for function, limit in goals.COLUMN_POLARS_LIMITS.items():
        bounded.setdefault(limit, []).append(f'{function} quenfold/polars')
    bounded.setdefault(goals.COLUMN_PYARROW_LIMIT, []).append('quenfold/pyarrow')
    bounded.setdefault(goals.COLUMN_FASTNUMBERS_LIMIT, []).append('quenfold/fastnumbers')
    styles = [(0, (1, 4)), (0, (5, 2, 1, 2, 1, 2)), (0, (8, 4))]
    return [(limit, f'column forms: {", ".join(texts)} <= {limit}', styles[i % len(styles)])
            for i, (limit, texts) in enumerate(sorted(bounded.items()))]


LIMITS = [
    *_column_limits(),
    (goals.PEER_LIMIT, f'peer goal: quenfold/peer <= {goals.PEER_LIMIT}', ':'),
    (1.0, 'as fast as the interpreter', '-'),
    (goals.PER_POINT_LIMIT, f'long inputs: per code point <= {goals.PER_POINT_LIMIT} x floor',
     '-.'),
    (goals.ONE_CALL_LIMIT, f'one-call goal: quenfold/floor <= {goals.ONE_CALL_LIMIT}', '--'),
]


def draw(rows, path, title):
    """Writes the chart of `rows` (run.py's measured rows) to `path` (PNG)."""
    import matplotlib

    matplotlib.use('Agg')  # files only: no display needed
    from matplotlib import pyplot

    labels = [f'{row["function"]}  {row["case"]}' for row in rows]
    figure, axes = pyplot.subplots(figsize=(9, 1.5 + 0.19 * len(rows)))
    positions = range(len(rows))
    for key, text, marker in SERIES:
        points = [(row[key], y) for y, row in zip(positions, rows)
                  if row.get(key) is not None and row[key] > 0
                  and not (key == 'quenfold_peer' and row['peer_is_floor'])]
        axes.scatter([x for x, _ in points], [y for _, y in points], marker=marker, s=22,
                     label=text, zorder=3)
    for limit, text, style in LIMITS:
        axes.axvline(limit, linestyle=style, color='0.35', linewidth=1, label=text, zorder=2)
    axes.set_xscale('log')
    axes.set_yticks(list(positions), labels, fontsize=7)
    axes.set_ylim(len(rows) - 0.5, -0.5)  # first row at the top
    axes.grid(axis='x', which='both', color='0.9', zorder=0)
    axes.set_xlabel('ratio of ns per call (log scale; left of 1: quenfold is faster)')
    axes.set_title(title, fontsize=9)
    axes.legend(fontsize=7, loc='upper center', bbox_to_anchor=(0.5, -0.7 / figure.get_figheight()),
                ncol=2, frameon=False)
    figure.savefig(path, dpi=100, bbox_inches='tight')
    pyplot.close(figure)


def title_of(meta):
    """The chart's title from run.py's JSON metadata."""
    python = meta['python'].split()[0]
    system = meta['platform'].split('-with-')[0].split('-')
    return (f'quenfold benchmark, {meta["mode"]} run of {meta["date"][:10]}, CPython {python}, '
            f'{system[0]} {system[-1]}')


def main():
    usage = 'Usage: python bench/plot.py RESULTS.json FILE.png'
    if sys.argv[1:2] in (['-h'], ['--help']):
        print(usage)
        return
    if len(sys.argv) != 3:
        sys.exit(usage)
    with open(sys.argv[1]) as results:
        run = json.load(results)
    draw(run['rows'], sys.argv[2], title_of(run['meta']))


if __name__ == '__main__':
    main()
