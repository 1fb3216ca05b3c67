"""Turns a module description (TOML) into the C++ header of the module's tables.

The header holds data only: the zlib-compressed string block (every string the
module uses, then the code objects' line tables), the length tables, the string
ids, each function's named source lines and parameters, the body declarations,
one row per exported function and the list of bodies.  The frame instantiates
the functions' vectorcalls from that list (frame/vectorcalls.cpp).  Output
depends only on the input, so builds are reproducible.

What a description can express: a parameter's kind is str, int32 or object (one
to frame::kMaxParams parameters, read from frame/table.hpp); a function has at
least one statement line, and lines lie below 65536; each location (the
definition line, then each statement line) lies 1 or 2 lines after the one
before it, with a span of offsets below 128, and each row's definition line lies below
the last line of the row before it (rows follow the source); there are at most
65536 strings, each shorter than 256 bytes in UTF-8.  A statement written
{name = line} is named declared::<function>::<name> in C++, and a parameter p
is declared::<function>::p (p_ when p is a C++ keyword).  After a "*" in
`params` come keyword-only parameters, each with its default:
`name:object=True` or `=False`.  A row with `each = "f"` is the column form of f
(an earlier row of one str parameter with a `typed` key, the element type of its
typed column: float64, int32 or bool), written as its name, `each` and its
definition line alone: its parameters and its statements are derived
(column_form), it has no body of its own, and it is listed as
ColumnOf<its struct, f's BodyOf, f's typed reader> for the frame to derive; f's
typed reader, `typed_f`, is declared beside f's body.
Anything else is refused with a message naming the row and the key (a file
that is not TOML, with the place the parser names).

usage: gen_module_table.py DESCRIPTION.toml OUTPUT.hpp
"""

import functools
import pathlib
import re
import sys
import tomllib
import zlib

# Names the shared frame itself uses, present in every module's table.
FRAME_NAMES = ["__test__", "__name__", "__main__", "add_note", "__arrow_c_stream__",
               "__arrow_c_array__"]
# The span (start and end offset on its line) of a location when a row names none.
DEFINITION_SPAN = (0, 3)
STATEMENT_SPAN = (4, 20)
KINDS = {"str": "Kind::str", "int32": "Kind::int32", "object": "Kind::object"}
ENTRIES = {"two": "Entries::statement_and_definition", "one": "Entries::statement_only"}

# The keys a description may hold, at the top and in a [[function]] row.
TOP_KEYS = {"module", "methods", "names", "literals", "function"}
ROW_KEYS = {"name", "params", "definition", "statements", "entries", "spans", "each", "typed"}
# A keyword-only parameter's default, as the row writes it and as the frame holds it.
DEFAULTS = {"True": "Default::true_", "False": "Default::false_"}
# The element type of a single function's typed column (`typed`), in C++.
TYPED = {"float64": "double", "int32": "int32_t", "bool": "bool"}

# A column form (a row with `each`) is written as these keys alone; the rest of
# its row is derived (column_form).
COLUMN_KEYS = {"name", "each", "definition"}
# What every column form takes, as a row writes parameters: the column; whether a
# text the single function refuses raises (strict) or is missing; and whether a
# list, tuple or iterable gives a typed column instead of a list.
COLUMN_PARAMS = ["texts:object", "*", "strict:object=True", "typed:object=False"]
# Its statements, on the lines after its definition line, by the names the
# frame's column loop fails with (frame/column.hpp): reading the column, and the
# call for one text.
COLUMN_STATEMENTS = ["column", "text"]

# The keywords of C++20 and its alternative tokens: none is an identifier, so a
# name that is one gets a trailing underscore in C++.
CXX_KEYWORDS = set("""
    alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
    concept const consteval constexpr constinit const_cast continue co_await co_return
    co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept
    nullptr operator private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename union unsigned using virtual void
    volatile wchar_t while
    and and_eq bitand bitor compl not not_eq or or_eq xor xor_eq
""".split())

# Members every function's struct has besides its named lines and parameters.
STRUCT_MEMBERS = {"definition", "numbers", "kinds", "defaults", "positional"}

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")

# The frame's declaration of the most parameters a function may have.
FRAME_TABLE = pathlib.Path(__file__).resolve().parent.parent / "frame" / "table.hpp"
MAX_PARAMS = re.compile(r"^inline constexpr int kMaxParams = (\d+);$", re.MULTILINE)


class Refused(Exception):
    """A description the generator cannot express; the text names the row and the key."""


def refuse(where, key, message):
    raise Refused(f"{where}, key {key!r}: {message}")


@functools.cache
def max_params():
    """frame::kMaxParams, as frame/table.hpp declares it."""
    found = MAX_PARAMS.search(FRAME_TABLE.read_text(encoding="utf-8"))
    if found is None:
        raise Refused(f"{FRAME_TABLE}: no declaration 'inline constexpr int kMaxParams = <n>;' "
                      "to take the most parameters of a function from")
    return int(found.group(1))


def read_description(source):
    """The parsed description; a file that is not TOML is refused with the
    place tomllib names."""
    with open(source, "rb") as f:
        try:
            return tomllib.load(f)
        except tomllib.TOMLDecodeError as error:
            raise Refused(f"{source.split('/')[-1]}: not valid TOML: {error}") from None
        except UnicodeDecodeError as error:
            raise Refused(f"{source.split('/')[-1]}: not UTF-8 ({error.reason} at byte "
                          f"{error.start})") from None


def ident(text):
    """The C++ identifier of a name, or None when it has none."""
    if not IDENTIFIER.fullmatch(text):
        return None
    if text in CXX_KEYWORDS:
        return text + "_"
    if text.startswith("__") and text.endswith("__"):
        return "dunder_" + text[2:-2]
    return text


def checked(where, table, key, kind, default=None):
    """table[key], refused unless it is a `kind`; `default` when it is missing."""
    if key not in table:
        if default is not None:
            return default
        refuse(where, key, "missing")
    value = table[key]
    if not isinstance(value, kind) or (isinstance(value, bool) and kind is not bool):
        refuse(where, key, f"{value!r} is not a {kind.__name__}")
    return value


def known_keys(where, table, keys):
    unknown = sorted(set(table) - keys)
    if unknown:
        refuse(where, unknown[0], f"unknown key (known keys: {', '.join(sorted(keys))})")


def line_number(where, key, line):
    if isinstance(line, bool) or not isinstance(line, int) or not 0 < line < 65536:
        refuse(where, key, f"{line!r} is not a line number")
    return line


def line_table(where, definition, statements):
    """CPython 3.13 location table: the definition line, then each statement line."""
    locations = [(definition, DEFINITION_SPAN)] + statements
    out = bytearray()
    previous = definition
    for line, (start, end) in locations:
        delta = line - previous
        # The one-line form: code 10 + line delta, one code unit, then the span.
        if not 0 <= delta <= 2:
            refuse(where, "statements", f"line {line}: a location must lie 0 to 2 lines after the "
                   f"one before it (line {previous}); larger gaps are not supported")
        if not (0 <= start <= 127 and 0 <= end <= 127):
            refuse(where, "spans", f"line {line}: a span's offsets must lie from 0 to 127")
        out += bytes([0x80 | ((10 + delta) << 3), start, end])
        previous = line
    return bytes(out)


def statement_lines(where, fn):
    """The function's statement lines, and the names the description gives some
    of them (an item {name = line} instead of a bare line)."""
    lines, names = [], {}
    for item in checked(where, fn, "statements", list):
        if isinstance(item, dict):
            if len(item) != 1:
                refuse(where, "statements", f"a named statement is {{name = line}}, got {item}")
            ((name, line),) = item.items()
            if name in names or name in STRUCT_MEMBERS or ident(name) != name:
                refuse(where, "statements", f"{name!r} cannot name a line")
            names[name] = line
        else:
            line = item
        lines.append(line_number(where, "statements", line))
    if not lines:
        refuse(where, "statements", "a function needs at least one statement line")
    return lines, names


def parameters(where, params, line_names):
    """The function's parameters as (name, C++ member, kind, default), the
    default None for a positional parameter."""
    if not isinstance(params, list):
        refuse(where, "params", f"{params!r} is not a list")
    if params.count("*") > 1 or params[-1:] == ["*"]:
        refuse(where, "params", "one \"*\" at most, before the keyword-only parameters")
    keyword_only = params.index("*") if "*" in params else len(params)
    params = [p for p in params if p != "*"]
    if not params or keyword_only == 0:
        refuse(where, "params", "a function needs at least one positional parameter")
    if len(params) > max_params():
        refuse(where, "params", f"{len(params)} parameters, more than the frame holds "
               f"(frame::kMaxParams is {max_params()})")
    result, members = [], set()
    for position, param in enumerate(params):
        if not isinstance(param, str):
            refuse(where, "params", f"{param!r} is not a str")
        param, equals, default = param.partition("=")
        if bool(equals) != (position >= keyword_only) or (equals and default not in DEFAULTS):
            refuse(where, "params", f"{param!r}: a keyword-only parameter, and only one, has a "
                   f"default ({' or '.join(DEFAULTS)})")
        name, colon, kind = param.partition(":")
        kind = kind if colon else "str"
        if equals and kind != "object":
            refuse(where, "params", f"{param!r}: a keyword-only parameter is of kind object")
        if kind not in KINDS:
            refuse(where, "params", f"{param!r}: unknown kind {kind!r} (kinds: {', '.join(KINDS)})")
        member = ident(name) if name.isidentifier() else None
        if member is None:
            refuse(where, "params", f"{name!r} is not an identifier")
        if member in members or member in line_names or member in STRUCT_MEMBERS:
            refuse(where, "params", f"{name!r} names a parameter or line of the row already, "
                   "or a member of every row")
        members.add(member)
        result.append((name, member, kind, default or None))
    return result


def lines_rise(where, definition, statements):
    """Refuses a statement line that does not lie below the line before it
    (the definition line, then the statement lines): a line given twice would
    name two statements alike."""
    for previous, line in zip([definition, *statements], statements):
        if line <= previous:
            refuse(where, "statements", f"line {line} does not lie below line {previous} before "
                   "it: a row's lines rise")


def rows_follow_the_source(top, rows):
    """Refuses a row whose definition line does not lie below the last line of
    the row before it: the rows are the functions in source order."""
    for before, row in zip(rows, rows[1:]):
        last = before["statements"][-1]
        if row["definition"] <= last:
            refuse(f"{top}: function {row['name']!r}", "definition",
                   f"line {row['definition']} does not lie below line {last}, the last line of "
                   f"function {before['name']!r}: the rows follow the source")


def column_form(where, fn):
    """The whole row of a column form, from what its description writes: the
    parameters every column form takes, and its statements on the lines after
    its definition line.  Any other row as it is."""
    if "each" not in fn:
        return fn
    known_keys(where, fn, COLUMN_KEYS)
    definition = line_number(where, "definition", checked(where, fn, "definition", int))
    statements = [{name: definition + 1 + i} for i, name in enumerate(COLUMN_STATEMENTS)]
    return {**fn, "params": list(COLUMN_PARAMS), "statements": statements}


def column_of(where, fn, rows):
    """For a column form (`each = "f"`), the index of f's row, which must come
    earlier and take one text; None for any other row."""
    if "each" not in fn:
        return None
    of = checked(where, fn, "each", str)
    found = [i for i, row in enumerate(rows) if row["name"] == of]
    if not found:
        refuse(where, "each", f"{of!r} is no earlier row of the description")
    single = rows[found[0]]
    if single["single"] is not None or [p[2] for p in single["params"]] != ["str"]:
        refuse(where, "each", f"{of!r} is not a function of one str parameter")
    if single["typed"] is None:
        refuse(where, "each", f"{of!r} has no `typed` key, the element type of its typed column")
    return found[0]


def strings_list(where, desc, key):
    values = checked(where, desc, key, list, [])
    for value in values:
        if not isinstance(value, str):
            refuse(where, key, f"{value!r} is not a str")
    return values


def read_rows(source, desc):
    """The validated description: (module, literals, names, rows, tables)."""
    top = source.split("/")[-1]
    known_keys(top, desc, TOP_KEYS)
    module = checked(top, desc, "module", str)
    if not IDENTIFIER.fullmatch(module):
        refuse(top, "module", f"{module!r} is not an identifier")
    qualified = f"quenfold.{module}"
    functions = checked(top, desc, "function", list)

    literals = dict(checked(top, desc, "literals", dict, {}))
    for key, text in literals.items():
        if ident(key) != key or not isinstance(text, str):
            refuse(top, "literals", f"{key!r} = {text!r}: a literal is identifier = \"text\"")
    literals.update(source_path=f"quenfold/{module}", init_name=f"init {qualified}")

    names = {"module_name": qualified}
    wanted = FRAME_NAMES + strings_list(top, desc, "methods") + strings_list(top, desc, "names")
    rows, tables, table_index = [], [], {}
    for number, fn in enumerate(functions, 1):
        where = f"{top}: function #{number}"
        if not isinstance(fn, dict):
            refuse(where, "function", "a row is a [[function]] table")
        name = checked(where, fn, "name", str)
        where = f"{top}: function {name!r}"
        if not name.isidentifier() or ident(name) != name:
            refuse(where, "name", f"{name!r} cannot name a function")
        if any(row["name"] == name for row in rows):
            refuse(where, "name", "a second row of that name")
        known_keys(where, fn, ROW_KEYS)
        fn = column_form(where, fn)
        definition = line_number(where, "definition", checked(where, fn, "definition", int))
        lines, line_names = statement_lines(where, fn)
        params = parameters(where, checked(where, fn, "params", list), line_names)
        typed = fn.get("typed")
        if typed is not None and (typed not in TYPED or [p[2] for p in params] != ["str"]):
            refuse(where, "typed", f"{typed!r}: a function of one str parameter has a typed "
                   f"column of {', '.join(TYPED)}")
        spans = checked(where, fn, "spans", list, [list(STATEMENT_SPAN)] * len(lines))
        if len(spans) != len(lines):
            refuse(where, "spans", "one span per statement line")
        for span in spans:
            if (not isinstance(span, list) or len(span) != 2
                    or not all(isinstance(c, int) and not isinstance(c, bool) for c in span)):
                refuse(where, "spans", f"{span!r} is not a span [start, end] of offsets")
        entries = checked(where, fn, "entries", str, "two")
        if entries not in ENTRIES:
            refuse(where, "entries", f"{entries!r} is not one of {', '.join(ENTRIES)}")
        single = column_of(where, fn, rows)
        lines_rise(where, definition, lines)
        table = line_table(where, definition, list(zip(lines, map(tuple, spans))))
        table_index.setdefault(table, len(tables))
        if table_index[table] == len(tables):
            tables.append(table)
        literals["qualified_" + name] = f"{qualified}.{name}"
        wanted.append(name)
        wanted += [p[0] for p in params]
        rows.append({"name": name, "params": params, "definition": definition,
                     "statements": lines, "line_names": line_names,
                     "table": table_index[table], "entries": ENTRIES[entries],
                     "single": single, "typed": typed})
    rows_follow_the_source(top, rows)

    for text in wanted:
        key = ident(text)
        if key is None:
            refuse(top, "names", f"no identifier for {text!r}; give it a key in [literals]")
        if names.setdefault(key, text) != text:
            refuse(top, "names", f"{text!r} and {names[key]!r} both have the id s::{key}")
    clash = sorted(set(literals) & set(names))
    if clash:
        refuse(top, "literals", f"{clash[0]!r} is the id of a literal and of a name")
    return module, literals, names, rows, tables


def positional_count(row):
    return sum(1 for p in row["params"] if p[3] is None)


def defaults_of(row, prefix=""):
    return ", ".join(prefix + (DEFAULTS[p[3]] if p[3] else "Default::required")
                     for p in row["params"])


def main(source, target):
    desc = read_description(source)
    module, literals, names, rows, tables = read_rows(source, desc)
    qualified = f"quenfold.{module}"

    strings = list(literals.items()) + list(names.items())
    if len(strings) > 65536:
        raise Refused("a string id is 16 bits: at most 65536 strings")
    index = {key: i for i, (key, _) in enumerate(strings)}
    encoded = [text.encode("utf-8") for _, text in strings]
    for (key, text), data in zip(strings, encoded):
        if len(data) >= 256:
            raise Refused(f"string {key!r}: every string must be shorter than 256 bytes")

    block = zlib.compress(b"".join(encoded) + b"".join(tables), 9)
    ns = module.lower()

    def array(values, per_line=16):
        items = [str(v) for v in values]
        return ",\n    ".join(", ".join(items[i:i + per_line])
                              for i in range(0, len(items), per_line))

    out = [
        f"// Generated from {source.split('/')[-1]} by tools/gen_module_table.py; do not edit.",
        "// Data only: the frame instantiates the vectorcalls (vectorcalls.cpp).",
        "#pragma once", "", '#include "table.hpp"', "",
        "namespace quenfold::s {",
    ]
    for key, i in index.items():
        out.append(f"inline constexpr StringId {key} = {i};")
    out += ["}  // namespace quenfold::s", "",
            "// Each function's struct: `numbers` holds the definition line, then the",
            "// statement lines, and `kinds` the parameters' kinds; the members name the",
            "// definition line, the statements the description names, and the",
            "// parameters.  A body reads call[declared::f::param] and fails with",
            "// call.fail(declared::f::line).",
            f"namespace quenfold::{ns}::declared {{"]
    for row in rows:
        fn = row["name"]
        numbers = ", ".join(map(str, [row["definition"], *row["statements"]]))
        named = {"definition": row["definition"], **row["line_names"]}
        kinds = ", ".join(f"frame::{KINDS[p[2]]}" for p in row["params"])
        out += [f"struct {fn} {{",
                f"    static constexpr uint16_t numbers[] = {{{numbers}}};",
                f"    static constexpr frame::Kind kinds[] = {{{kinds}}};",
                f"    static constexpr frame::Default defaults[] = {{{defaults_of(row, 'frame::')}}};",
                f"    static constexpr int positional = {positional_count(row)};",
                f"    static const frame::Line<{fn}> {', '.join(named)};"]
        out += [f"    static constexpr frame::Param<{fn}, frame::{KINDS[k]}, {i}> {member}{{}};"
                for i, (_, member, k, _) in enumerate(row["params"])]
        out.append("};")
        out += [f"inline constexpr frame::Line<{fn}> {fn}::{name}{{{line}}};"
                for name, line in named.items()]
    out += [f"}}  // namespace quenfold::{ns}::declared", "", f"namespace quenfold::{ns} {{"]
    for row in rows:
        fn = row["name"]
        if row["single"] is None:
            out.append(f"Ref {fn}(frame::Call<declared::{fn}>& call);")
        if row["typed"] is not None:
            out.append(f"frame::Read typed_{fn}(const char* p, const char* q, "
                       f"{TYPED[row['typed']]}* out);")
    out += [f"}}  // namespace quenfold::{ns}", "",
            "namespace quenfold::generated {",
            "using namespace quenfold::frame;",
            f"inline constexpr unsigned char block[] = {{\n    {array(block, 20)}}};",
            f"inline constexpr uint32_t string_lengths[] = {{\n    {array(map(len, encoded))}}};",
            f"inline constexpr uint32_t line_table_lengths[] = {{{array(map(len, tables))}}};",
            "// The most lines (definition and statements) of any one function.",
            f"inline constexpr int kMostLines = {max(1 + len(r['statements']) for r in rows)};"]
    for row in rows:
        out.append(f'static_assert({len(row["params"])} <= kMaxParams, '
                   f'"{row["name"]}: more parameters than frame::kMaxParams");')
    out.append("inline constexpr FunctionRow functions[] = {")
    for row in rows:
        fn = row["name"]
        params = ", ".join(str(index[ident(p[0])]) for p in row["params"])
        out.append(
            f"    {{{index[fn]}, {index['qualified_' + fn]}, {len(row['params'])}, "
            f"{positional_count(row)}, {{{params}}}, {{{defaults_of(row)}}}, "
            f"{ns}::declared::{fn}::numbers, {row['table']}, {row['entries']}}},")
    out += ["};",
            "// The bodies, in row order.",
            "using bodies = BodyList<"]

    def body_of(row):
        fn = row["name"]
        if row["single"] is None:
            return f"BodyOf<{ns}::declared::{fn}, &{ns}::{fn}>"
        single = rows[row["single"]]
        return (f"ColumnOf<{ns}::declared::{fn}, {body_of(single)}, "
                f"TypedOf<{TYPED[single['typed']]}, &{ns}::typed_{single['name']}>>")

    out += [f"    {body_of(r)}" + ("," if i + 1 < len(rows) else ">;") for i, r in enumerate(rows)]
    out += [
        "inline constexpr ModuleInfo module_info = {",
        f'    "{module}", "{qualified}", block, sizeof block, string_lengths,',
        f"    {len(literals)}, line_table_lengths, functions}};",
        "}  // namespace quenfold::generated", "",
    ]
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    try:
        main(sys.argv[1], sys.argv[2])
    except Refused as refused:
        raise SystemExit(f"gen_module_table.py: {refused}") from None
