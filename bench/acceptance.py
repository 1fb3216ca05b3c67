"""What each engine accepts: a table of texts run through float() and int(), quenfold's column
forms, fastnumbers and the column engines, with the value each gives or '-' where it refuses.

    python bench/acceptance.py [--markdown]      (with a Python that has quenfold installed)

The engines are called as the bench calls them, except that a text they refuse gives a gap
rather than failing the column: polars casts with strict=False (a refused text is null),
pyarrow casts one text at a time with its error caught, fastnumbers' try_float and try_int
have a marker on failure, and quenfold's column forms and float() and int() take one text at
a time, with their ValueError (and transmute_int_each's OverflowError) caught.  run.py stores the table in the record of a run that
takes the column forms, and the performance document shows it from there.
"""

import argparse

# (text, what it shows)
TEXTS = [
    ('12.5', 'a plain decimal'),
    ('12', 'a plain integer'),
    (' 12.5 ', 'spaces around'),
    ('\t12\n', 'a tab before, a newline after'),
    ('\xa012\xa0', 'no-break spaces around'),
    ('1_000', 'underscores'),
    ('\u0661\u0662\u0663', 'Arabic-Indic digits'),
    ('\uff11\uff12\uff13', 'full-width digits'),
    ('infinity', ''),
    ('inf', ''),
    ('nan', ''),
    ('+1', ''),
    ('1e5', ''),
    ('.5', ''),
    ('5.', ''),
    ('0x10', ''),
    ('1,5', ''),
    ('', 'empty'),
    ('3000000000', 'beyond the 32-bit range'),
]
REFUSED = '-'


def _one_at_a_time(function, errors=(ValueError, OverflowError)):
    def each(texts):
        results = []
        for text in texts:
            try:
                results.append(repr(function(text)))
            except errors:
                results.append(REFUSED)
        return results
    return each


def _quenfold_each(function):
    """A column form given one text at a time: a column fails whole on its first refusal."""
    return _one_at_a_time(lambda text: function([text])[0])


def _fastnumbers(function):
    marker = object()

    def each(texts):
        return [REFUSED if value is marker else repr(value)
                for value in function(texts, on_fail=marker, map=list)]
    return each


def _polars(pl, dtype):
    def each(texts):
        values = pl.Series(texts).cast(dtype, strict=False).to_list()
        return [REFUSED if value is None else repr(value) for value in values]
    return each


def _pyarrow(pa, dtype):
    return _one_at_a_time(lambda text: pa.compute.cast(pa.array([text]), dtype)[0].as_py(),
                          errors=(pa.ArrowInvalid, pa.ArrowNotImplementedError))


def _columns():
    """(title, [(heading, texts -> cells)]) of each table, for what is installed."""
    import engines
    from quenfold import Glyphwork, Transmute

    try:
        import fastnumbers
    except ImportError:
        fastnumbers = None
    pl, pa = engines.load_polars(), engines.load_pyarrow()
    to_float = [
        ('float()', _one_at_a_time(float)),
        ('is_num_each', _quenfold_each(Glyphwork.is_num_each)),
        ('transmute_double_each', _quenfold_each(Transmute.transmute_double_each)),
    ]
    to_int = [
        ('int()', _one_at_a_time(int)),
        ('transmute_int_each', _quenfold_each(Transmute.transmute_int_each)),
    ]
    if fastnumbers is not None:
        to_float.append(('fastnumbers try_float', _fastnumbers(fastnumbers.try_float)))
        to_int.append(('fastnumbers try_int', _fastnumbers(fastnumbers.try_int)))
    if pl is not None:
        to_float.append(('polars Float64', _polars(pl, pl.Float64)))
        to_int.append(('polars Int32', _polars(pl, pl.Int32)))
    if pa is not None:
        to_float.append(('pyarrow float64', _pyarrow(pa, pa.float64())))
        to_int.append(('pyarrow int32', _pyarrow(pa, pa.int32())))
    return [('To a float', to_float), ('To an int', to_int)]


def table():
    """[{title, columns, rows}]: per table the headings and per text its repr, what it shows
    and each column's value (its repr) or REFUSED."""
    texts = [text for text, _ in TEXTS]
    tables = []
    for title, columns in _columns():
        cells = [each(texts) for _, each in columns]
        rows = [[repr(text), what, *(column[i] for column in cells)]
                for i, (text, what) in enumerate(TEXTS)]
        tables.append({'title': title,
                       'columns': ['text', 'what it shows', *(h for h, _ in columns)],
                       'rows': rows})
    return tables


def markdown(tables):
    """The lines of the tables in Markdown."""
    lines = []
    for made in tables:
        lines += [f'{made["title"]}:', '',
                  '| ' + ' | '.join(made['columns']) + ' |',
                  '|---|---|' + '---|' * (len(made['columns']) - 2)]
        for text, what, *cells in made['rows']:
            shown = [REFUSED if cell == REFUSED else f'`{cell}`' for cell in cells]
            lines.append(f'| `{text}` | {what} | ' + ' | '.join(shown) + ' |')
        lines.append('')
    return lines[:-1]


def plain(tables):
    """The tables as text for a terminal."""
    blocks = []
    for made in tables:
        rows = [made['columns'], *made['rows']]
        widths = [max(len(row[i]) for row in rows) for i in range(len(made['columns']))]
        lines = [made['title']]
        for row in rows:
            lines.append('  '.join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        blocks.append('\n'.join(lines))
    return '\n\n'.join(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--markdown', action='store_true', help='print the tables in Markdown')
    options = parser.parse_args()
    tables = table()
    print('\n'.join(markdown(tables)) if options.markdown else plain(tables))


if __name__ == '__main__':
    main()
