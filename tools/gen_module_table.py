"""Turns a module description (TOML) into the C++ header of the module's tables.

The header holds the zlib-compressed string block (every string the module uses,
then the code objects' line tables), the length tables, the string ids, the
named source lines of each function, and one row per exported function.  Output
depends only on the input, so builds are reproducible.

What a description can express: a parameter's kind is str, int32 or object (at
most frame::kMaxParams parameters, which the compiler checks per row); a
function has at least one statement line, and lines lie below 65536; each
location entry (the definition line, then each statement line) lies 0 to 2
lines after the one before it, with columns below 128; there are at most 65536
strings, each shorter than 256 bytes in UTF-8.  A statement written
{name = line} is named lines::<function>::<name> in C++.

usage: gen_module_table.py DESCRIPTION.toml OUTPUT.hpp [--uncompressed]
"""

import re
import sys
import tomllib
import zlib

# Names the shared frame itself uses, present in every module's table.
FRAME_NAMES = ["__test__", "__name__", "__main__"]
# Columns given to a location entry when a description names none.
DEFINITION_COLUMNS = (0, 3)
STATEMENT_COLUMNS = (4, 20)
KINDS = {"str": "Kind::str", "int32": "Kind::int32", "object": "Kind::object"}


CXX_KEYWORDS = {"true", "false", "new", "delete", "this", "and", "or", "not", "int", "char"}


def ident(text):
    if text in CXX_KEYWORDS:
        return text + "_"
    if text.startswith("__") and text.endswith("__"):
        return "dunder_" + text[2:-2]
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", text):
        raise SystemExit(f"no identifier for {text!r}; give it a key in [literals]")
    return text


def line_table(definition, statements):
    """CPython 3.13 location table: the definition line, then each statement line."""
    entries = [(definition, DEFINITION_COLUMNS)] + statements
    out = bytearray()
    previous = definition
    for line, (start, end) in entries:
        delta = line - previous
        # The one-line form: code 10 + line delta, one code unit, then the two columns.
        if not 0 <= delta <= 2:
            raise SystemExit(f"line {line}: an entry must lie 0 to 2 lines after the one "
                             f"before it (line {previous}); larger gaps are not supported")
        if not (0 <= start <= 127 and 0 <= end <= 127):
            raise SystemExit(f"line {line}: columns must lie from 0 to 127")
        out += bytes([0x80 | ((10 + delta) << 3), start, end])
        previous = line
    return bytes(out)


RESERVED_LINE_NAMES = {"definition", "numbers"}


def statement_lines(fn):
    """The function's statement lines, and the names the description gives some
    of them (an entry {name = line} instead of a bare line)."""
    lines, names = [], {}
    for item in fn["statements"]:
        if isinstance(item, dict):
            if len(item) != 1:
                raise SystemExit(f"{fn['name']}: a named statement is {{name = line}}, got {item}")
            ((name, line),) = item.items()
            plain = re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) and ident(name) == name
            if name in names or name in RESERVED_LINE_NAMES or not plain:
                raise SystemExit(f"{fn['name']}: {name!r} cannot name a line")
            names[name] = line
        else:
            line = item
        if not isinstance(line, int) or not 0 < line < 65536:
            raise SystemExit(f"{fn['name']}: {line!r} is not a line number")
        lines.append(line)
    if not lines:
        raise SystemExit(f"{fn['name']}: a function needs at least one statement line")
    return lines, names


def main(source, target, compress=True):
    with open(source, "rb") as f:
        desc = tomllib.load(f)
    module = desc["module"]
    qualified = f"quenfold.{module}"
    functions = desc["function"]

    literals = dict(desc.get("literals", {}))
    literals.update(source_path=f"quenfold/{module}", init_name=f"init {qualified}")
    for fn in functions:
        literals["qualified_" + fn["name"]] = f"{qualified}.{fn['name']}"

    names = {"module_name": qualified}
    wanted = FRAME_NAMES + ["re"] * bool(desc.get("import_re")) + desc.get("methods", [])
    wanted += desc.get("names", [])
    for fn in functions:
        wanted.append(fn["name"])
        wanted += [p.split(":")[0] for p in fn["params"]]
    for text in wanted:
        names.setdefault(ident(text), text)
    if set(literals) & set(names):
        raise SystemExit(f"duplicate ids: {set(literals) & set(names)}")

    strings = list(literals.items()) + list(names.items())
    if len(strings) > 65536:
        raise SystemExit("a string id is 16 bits: at most 65536 strings")
    index = {key: i for i, (key, _) in enumerate(strings)}
    encoded = [text.encode("utf-8") for _, text in strings]
    if any(len(e) >= 256 for e in encoded):
        raise SystemExit("every string must be shorter than 256 bytes")

    tables, table_index, rows = [], {}, []
    for fn in functions:
        params = fn["params"]
        definition = fn["definition"]
        if not isinstance(definition, int) or not 0 < definition < 65536:
            raise SystemExit(f"{fn['name']}: {definition!r} is not a line number")
        lines, line_names = statement_lines(fn)
        columns = fn.get("columns", [STATEMENT_COLUMNS] * len(lines))
        if len(columns) != len(lines):
            raise SystemExit(f"{fn['name']}: one column pair per statement line")
        statements = list(zip(lines, [tuple(c) for c in columns]))
        table = line_table(definition, statements)
        table_index.setdefault(table, len(tables))
        if table_index[table] == len(tables):
            tables.append(table)
        split = [(p.split(":") + ["str"])[:2] for p in params]
        entries = fn.get("entries", "two")
        rows.append({
            "name": index[ident(fn["name"])],
            "qualified": index["qualified_" + fn["name"]],
            "params": [index[ident(n)] for n, _ in split],
            "kinds": [KINDS[k] for _, k in split],
            "definition": definition,
            "statements": lines,
            "line_names": line_names,
            "table": table_index[table],
            "entries": {"two": "Entries::statement_and_definition",
                        "one": "Entries::statement_only"}[entries],
            "body": fn["name"],
        })

    block = b"".join(encoded) + b"".join(tables)
    if compress:
        block = zlib.compress(block, 9)
    ns = module.lower()

    def array(values, per_line=16):
        items = [str(v) for v in values]
        return ",\n    ".join(", ".join(items[i:i + per_line])
                              for i in range(0, len(items), per_line))

    out = [
        f"// Generated from {source.split('/')[-1]} by tools/gen_module_table.py; do not edit.",
        "#pragma once", "", '#include "table.hpp"', "",
        "namespace quenfold::s {",
    ]
    for key, i in index.items():
        out.append(f"inline constexpr StringId {key} = {i};")
    out += ["}  // namespace quenfold::s", "",
            "// Each function's lines: `numbers` holds the definition line, then the",
            "// statement lines; the members name the definition line and the statements",
            "// the description names.  A body fails with them: call.fail(lines::f::name).",
            f"namespace quenfold::{ns}::lines {{"]
    for row in rows:
        fn = row["body"]
        numbers = ", ".join(map(str, [row["definition"], *row["statements"]]))
        named = {"definition": row["definition"], **row["line_names"]}
        out += [f"struct {fn} {{",
                f"    static constexpr uint16_t numbers[] = {{{numbers}}};",
                f"    static const frame::Line<{fn}> {', '.join(named)};",
                "};"]
        out += [f"inline constexpr frame::Line<{fn}> {fn}::{name}{{{line}}};"
                for name, line in named.items()]
    out += [f"}}  // namespace quenfold::{ns}::lines", "", f"namespace quenfold::{ns} {{"]
    for row in rows:
        fn = row["body"]
        out.append(f"Ref {fn}(frame::Call<lines::{fn}>& call);")
    out += [f"}}  // namespace quenfold::{ns}", "", '#include "entry.hpp"', "",
            "namespace quenfold::generated {",
            "using namespace quenfold::frame;",
            f"inline constexpr unsigned char block[] = {{\n    {array(block, 20)}}};",
            f"inline constexpr uint32_t string_lengths[] = {{\n    {array(map(len, encoded))}}};",
            f"inline constexpr uint32_t line_table_lengths[] = {{{array(map(len, tables))}}};",
            "// The most lines (definition and statements) of any one function.",
            f"inline constexpr int kMostLines = {max(1 + len(r['statements']) for r in rows)};"]
    for row in rows:
        out.append(f'static_assert({len(row["params"])} <= kMaxParams, '
                   f'"{row["body"]}: more parameters than frame::kMaxParams");')
    out.append("inline constexpr FunctionRow functions[] = {")
    for row in rows:
        fn = row["body"]
        params = ", ".join(map(str, row["params"]))
        kinds = ", ".join(row["kinds"])
        out.append(
            f"    {{{row['name']}, {row['qualified']}, {len(row['params'])}, {{{params}}}, "
            f"{ns}::lines::{fn}::numbers, {row['table']}, {row['entries']}, "
            f"&entry<{ns}::lines::{fn}, &{ns}::{fn}, {kinds}>}},")
    out += [
        "};",
        "inline constexpr ModuleInfo module_info = {",
        f'    "{module}", "{qualified}", block, sizeof block, string_lengths,',
        f"    {len(literals)}, line_table_lengths, functions,",
        f"    {'true' if desc.get('import_re') else 'false'}, "
        f"{'true' if desc.get('not_found_tuple') else 'false'}, "
        f"{index['re'] if desc.get('import_re') else 0}}};",
        "}  // namespace quenfold::generated", "",
    ]
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--uncompressed"]):
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2], compress=len(sys.argv) == 3)
