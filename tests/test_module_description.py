"""The table generator refuses a module description it cannot express, with a
message that names the row and the key, and writes the same header for the same
input; the header's parameters bind by name, checked by the compiler."""

import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap
import tomllib

import pytest

from native_build import tool_env

from frame_support import DESCRIPTIONS

ROOT = DESCRIPTIONS.parent
GENERATOR = ROOT / "tools" / "gen_module_table.py"

pytestmark = pytest.mark.skipif(not GENERATOR.exists(), reason="no table generator here")

ROW = """
module = "Probe"
{top}

[[function]]
name = "probe"
params = {params}
definition = {definition}
statements = {statements}
{extra}
"""


def run_generator(description, header, env=None):
    return subprocess.run([sys.executable, str(GENERATOR), str(description), str(header)],
                          capture_output=True, text=True, timeout=60, env=env)


def generate(tmp_path, **fields):
    """Runs the generator on a one-function description with `fields` changed (a row key
    given as None is left out)."""
    values = {"params": '["string"]', "definition": "4", "statements": "[{fail = 5}]",
              "extra": "", "top": ""}
    values.update(fields)
    left_out = "\0"
    text = ROW.format(**{k: left_out if v is None else v for k, v in values.items()})
    description = tmp_path / "Probe.toml"
    description.write_text("".join(line for line in text.splitlines(keepends=True)
                                   if left_out not in line), encoding="utf-8")
    header = tmp_path / "module_table.hpp"
    return run_generator(description, header), header


def test_a_plain_row_is_accepted(tmp_path):
    done, header = generate(tmp_path)
    assert done.returncode == 0, done.stderr
    assert "struct probe" in header.read_text(encoding="utf-8")


# A column form's row: its name, `each` and its definition line.
COLUMN_FORM = {"top": None, "params": None, "statements": None, "extra": 'each = "one"'}


def test_a_column_form_is_listed_with_its_function_and_has_no_body(tmp_path):
    done, header = generate(tmp_path, **{**COLUMN_FORM, "top": TYPED_EARLIER})
    assert done.returncode == 0, done.stderr
    text = header.read_text(encoding="utf-8")
    assert ("ColumnOf<probe::declared::probe, BodyOf<probe::declared::one, &probe::one>, "
            "TypedOf<double, &probe::typed_one>>") in text
    assert "Ref one(" in text and "Ref probe(" not in text
    # Its parameter and its statements are derived: the column, on the line after the
    # definition, then the text.
    assert ("static constexpr frame::Param<probe, frame::Kind::object, 0> texts{};" in text)
    assert "static constexpr uint16_t numbers[] = {4, 5, 6};" in text
    assert "static const frame::Line<probe> definition, column, text;" in text
    # Its keywords are derived too, with their defaults.
    assert "frame::Read typed_one(const char* p, const char* q, double* out);" in text
    assert ("defaults[] = {frame::Default::required, frame::Default::true_, "
            "frame::Default::false_};") in text
    assert "static constexpr int positional = 1;" in text


def test_keyword_only_parameters_have_defaults(tmp_path):
    done, header = generate(tmp_path, params='["s", "*", "flag:object=False"]')
    assert done.returncode == 0, done.stderr
    text = header.read_text(encoding="utf-8")
    assert "defaults[] = {frame::Default::required, frame::Default::false_};" in text


ROW_KEY = "Probe.toml: function 'probe', key "
# A row before the probe's, for the probe to be the column form of.
EARLIER = '[[function]]\nname = "one"\nparams = {}\ndefinition = 1\nstatements = [2]\n'
# The same, a function of one text with a typed column.
TYPED_EARLIER = EARLIER.format('["s"]') + 'typed = "float64"\n'
# A second function, below the first; in another's body one function's
# parameters do not compile.
OTHER_ROW = '[[function]]\nname = "other"\nparams = ["s"]\ndefinition = 6\nstatements = [7]'


@pytest.mark.parametrize("fields, message", [
    ({"statements": "[5, 8]"},
     ROW_KEY + "'statements': line 8: a location must lie 0 to 2 lines after the one before it"),
    ({"statements": "[3]"},
     ROW_KEY + "'statements': line 3 does not lie below line 4 before it: a row's lines rise"),
    ({"statements": "[4]"},
     ROW_KEY + "'statements': line 4 does not lie below line 4 before it: a row's lines rise"),
    ({"statements": "[{a = 5}, {b = 5}]"},
     ROW_KEY + "'statements': line 5 does not lie below line 5 before it: a row's lines rise"),
    ({"statements": "[5, 6, 5]"},
     ROW_KEY + "'statements': line 5 does not lie below line 6 before it: a row's lines rise"),
    # Each row's definition below the last line of the one before it.
    ({"extra": OTHER_ROW.replace("definition = 6", "definition = 5")},
     "Probe.toml: function 'other', key 'definition': line 5 does not lie below line 5, the "
     "last line of function 'probe': the rows follow the source"),
    ({"extra": OTHER_ROW.replace("definition = 6\nstatements = [7]",
                                 "definition = 2\nstatements = [3]")},
     "Probe.toml: function 'other', key 'definition': line 2 does not lie below line 5"),
    ({"statements": "[]"}, ROW_KEY + "'statements': a function needs at least one statement"),
    ({"statements": "[{a = 5}, {a = 6}]"}, ROW_KEY + "'statements': 'a' cannot name a line"),
    ({"statements": "[{definition = 5}]"},
     ROW_KEY + "'statements': 'definition' cannot name a line"),
    ({"statements": "[{new = 5}]"}, ROW_KEY + "'statements': 'new' cannot name a line"),
    ({"statements": "[{class = 5}]"}, ROW_KEY + "'statements': 'class' cannot name a line"),
    ({"statements": '[{"a-b" = 5}]'}, ROW_KEY + "'statements': 'a-b' cannot name a line"),
    ({"statements": "[{a = 5, b = 6}]"},
     ROW_KEY + "'statements': a named statement is {name = line}"),
    ({"statements": '["5"]'}, ROW_KEY + "'statements': '5' is not a line number"),
    ({"statements": "5"}, ROW_KEY + "'statements': 5 is not a list"),
    ({"definition": "70000", "statements": "[70001]"},
     ROW_KEY + "'definition': 70000 is not a line number"),
    ({"definition": "true"}, ROW_KEY + "'definition': True is not a int"),
    ({"params": '["n:int64"]'}, ROW_KEY + "'params': 'n:int64': unknown kind 'int64'"),
    ({"params": '["n:"]'}, ROW_KEY + "'params': 'n:': unknown kind ''"),
    ({"params": '["n:int32:x"]'}, ROW_KEY + "'params': 'n:int32:x': unknown kind 'int32:x'"),
    ({"params": "[]"}, ROW_KEY + "'params': a function needs at least one positional parameter"),
    ({"params": '["*", "b:object=True"]'},
     ROW_KEY + "'params': a function needs at least one positional parameter"),
    ({"params": '["a", "*"]'}, ROW_KEY + "'params': one \"*\" at most"),
    ({"params": '["a", "*", "*", "b:object=True"]'}, ROW_KEY + "'params': one \"*\" at most"),
    ({"params": '["a", "*", "b:object"]'},
     ROW_KEY + "'params': 'b:object': a keyword-only parameter, and only one, has a default"),
    ({"params": '["a=True"]'},
     ROW_KEY + "'params': 'a': a keyword-only parameter, and only one, has a default"),
    ({"params": '["a", "*", "b:object=1"]'},
     ROW_KEY + "'params': 'b:object': a keyword-only parameter, and only one, has a default"),
    ({"params": '["a", "*", "b=True"]'},
     ROW_KEY + "'params': 'b': a keyword-only parameter is of kind object"),
    ({"extra": 'typed = "float32"'}, ROW_KEY + "'typed': 'float32': a function of one str"),
    ({"params": '["a", "b"]', "extra": 'typed = "bool"'},
     ROW_KEY + "'typed': 'bool': a function of one str"),
    ({"params": '["a", "b", "c", "d"]'},
     ROW_KEY + "'params': 4 parameters, more than the frame holds (frame::kMaxParams is 3)"),
    ({"params": '["a-b"]'}, ROW_KEY + "'params': 'a-b' is not an identifier"),
    ({"params": '["s", "s:int32"]'}, ROW_KEY + "'params': 's' names a parameter or line"),
    ({"params": '["fail"]'}, ROW_KEY + "'params': 'fail' names a parameter or line"),
    ({"params": '["numbers"]'}, ROW_KEY + "'params': 'numbers' names a parameter or line"),
    ({"params": '["class", "class_"]'}, ROW_KEY + "'params': 'class_' names a parameter or line"),
    ({"params": '[3]'}, ROW_KEY + "'params': 3 is not a str"),
    ({"params": '["' + "p" * 256 + '"]'}, "every string must be shorter than 256 bytes"),
    ({"extra": "spans = [[4, 128]]"}, ROW_KEY + "'spans': line 5: a span's offsets must lie"),
    ({"extra": "spans = [[4, 20], [4, 20]]"}, ROW_KEY + "'spans': one span per statement line"),
    ({"extra": "spans = [[4]]"}, ROW_KEY + "'spans': [4] is not a span [start, end]"),
    ({"extra": 'entries = "three"'}, ROW_KEY + "'entries': 'three' is not one of two, one"),
    ({"extra": "entries = 1"}, ROW_KEY + "'entries': 1 is not a str"),
    ({"extra": 'entry = "one"'}, ROW_KEY + "'entry': unknown key"),
    # A column form names an earlier function of one text, and takes the column's shape.
    ({**COLUMN_FORM, "extra": 'each = "probe"'}, ROW_KEY + "'each': 'probe' is no earlier row"),
    ({**COLUMN_FORM, "top": EARLIER.format('["a", "b"]')},
     ROW_KEY + "'each': 'one' is not a function of one str parameter"),
    ({**COLUMN_FORM, "top": EARLIER.format('["n:int32"]')},
     ROW_KEY + "'each': 'one' is not a function of one str parameter"),
    # Nothing but its name, `each` and its definition line: the rest is derived.
    *[({**COLUMN_FORM, "top": TYPED_EARLIER, key: value},
       ROW_KEY + f"'{name}': unknown key (known keys: definition, each, name)")
      for key, name, value in [("params", "params", '["texts:object"]'),
                               ("statements", "statements", "[{column = 5}, {text = 6}]"),
                               ("extra", "spans", 'each = "one"\nspans = [[4, 20]]'),
                               ("extra", "entries", 'each = "one"\nentries = "one"')]],
    ({**COLUMN_FORM, "top": TYPED_EARLIER, "definition": "0"},
     ROW_KEY + "'definition': 0 is not a line number"),
    ({**COLUMN_FORM, "top": EARLIER.format('["s"]')}, ROW_KEY + "'each': 'one' has no `typed` key"),
    ({"top": "import_re = true"}, "Probe.toml, key 'import_re': unknown key"),
    ({"top": 'names = ["a-b"]'}, "Probe.toml, key 'names': no identifier for 'a-b'"),
    ({"top": 'names = ["class_"]', "params": '["class"]'},
     "Probe.toml, key 'names': 'class' and 'class_' both have the id s::class_"),
    ({"top": 'methods = "upper"'}, "Probe.toml, key 'methods': 'upper' is not a list"),
    ({"top": '[literals]\nprobe = "x"'},
     "Probe.toml, key 'literals': 'probe' is the id of a literal and of a name"),
])
def test_refused_descriptions_say_why(tmp_path, fields, message):
    done, header = generate(tmp_path, **fields)
    assert done.returncode != 0
    assert message in done.stderr
    assert "Traceback" not in done.stderr
    assert not header.exists()


@pytest.mark.parametrize("text, message", [
    ('module = "Probe"\n[[function]]\nname = "probe"\nparams = ["s"\n',
     "Probe.toml: not valid TOML: "),
    ('module = "Probe"\nmodule = "Again"\n', "Probe.toml: not valid TOML: "),
    ('module = "Pr\xe9be"\n'.encode("latin-1"), "Probe.toml: not UTF-8"),
])
def test_a_file_that_is_not_toml_is_refused_where_it_fails(tmp_path, text, message):
    description = tmp_path / "Probe.toml"
    if isinstance(text, bytes):
        description.write_bytes(text)
    else:
        description.write_text(text, encoding="utf-8")
    done = run_generator(description, tmp_path / "out.hpp")
    assert done.returncode != 0
    assert "Traceback" not in done.stderr
    assert done.stderr.count("\n") == 1
    assert message in done.stderr
    if "TOML" in message:  # with the place that tomllib reports
        try:
            tomllib.loads(text)
        except tomllib.TOMLDecodeError as error:
            assert done.stderr.strip().endswith(str(error))
    assert not (tmp_path / "out.hpp").exists()


@pytest.mark.parametrize("declaration, params, says", [
    ("inline constexpr int kMaxParams = 4;", '["a", "b", "c", "d"]', None),
    ("inline constexpr int kMaxParams = 2;", '["a", "b", "c"]',
     "'params': 3 parameters, more than the frame holds (frame::kMaxParams is 2)"),
    ("inline constexpr int kMostParams = 3;", '["a"]',
     "frame/table.hpp: no declaration 'inline constexpr int kMaxParams = <n>;'"),
])
def test_the_parameter_limit_is_the_frames(tmp_path, declaration, params, says):
    """The generator takes the limit from frame/table.hpp beside it."""
    tree = tmp_path / "tree"
    (tree / "tools").mkdir(parents=True)
    (tree / "frame").mkdir()
    shutil.copy(GENERATOR, tree / "tools")
    table = (ROOT / "frame" / "table.hpp").read_text(encoding="utf-8")
    assert table.count("inline constexpr int kMaxParams = 3;") == 1
    (tree / "frame" / "table.hpp").write_text(
        table.replace("inline constexpr int kMaxParams = 3;", declaration), encoding="utf-8")
    description = tmp_path / "Probe.toml"
    description.write_text(ROW.format(params=params, definition=4,
                                      statements="[5]", extra="", top=""), encoding="utf-8")
    done = subprocess.run([sys.executable, str(tree / "tools" / GENERATOR.name),
                           str(description), str(tmp_path / "out.hpp")],
                          capture_output=True, text=True, timeout=60)
    if says is None:
        assert done.returncode == 0, done.stderr
    else:
        assert done.returncode != 0
        assert says in done.stderr
        assert "Traceback" not in done.stderr


def test_a_row_without_a_name_is_named_by_its_number(tmp_path):
    description = tmp_path / "Probe.toml"
    description.write_text('module = "Probe"\n[[function]]\nparams = ["s"]\n', encoding="utf-8")
    done = run_generator(description, tmp_path / "out.hpp")
    assert done.returncode != 0
    assert "Probe.toml: function #1, key 'name': missing" in done.stderr


@pytest.mark.parametrize("description", ["glyphwork/Glyphwork.toml", "transmute/Transmute.toml"])
def test_the_header_depends_on_the_description_only(tmp_path, description):
    outputs = []
    for seed in ("0", "1", "random"):
        header = tmp_path / f"{seed}.hpp"
        done = run_generator(DESCRIPTIONS / description, header,
                             env={**os.environ, "PYTHONHASHSEED": seed})
        assert done.returncode == 0, done.stderr
        outputs.append(header.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]


# Each C++ keyword and alternative token, as a parameter name, compiles (as the
# member name with a trailing underscore) and keeps its own text as the
# parameter's name.
CXX20_KEYWORDS = """
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
    char16_t char32_t class compl concept const consteval constexpr constinit const_cast
    continue co_await co_return co_yield decltype default delete do double dynamic_cast else
    enum explicit export extern false float for friend goto if inline int long mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid
    typename union unsigned using virtual void volatile wchar_t while xor xor_eq
""".split()


def compile_against(tmp_path, source_text, run=False):
    """Compiles `source_text` against the frame and the header in tmp_path (and
    runs the program with `run`)."""
    found = shutil.which("g++")
    if found is None:
        pytest.skip("no g++ to build the probes")
    source = tmp_path / "probe.cpp"
    source.write_text('#include <cstdio>\n#include "module_table.hpp"\n'
                      "using namespace quenfold;\n" + source_text, encoding="utf-8")
    program = tmp_path / "probe"
    command = [found, "-std=c++20", "-Wall", "-Wextra", "-Werror",
               f"-I{tmp_path}", f"-I{ROOT / 'frame'}", f"-I{sysconfig.get_paths()['include']}",
               str(source)] + (["-o", str(program)] if run else ["-fsyntax-only"])
    # Without the sanitizer runtimes the sanitizer run preloads; plain quotes in messages.
    env = tool_env() | {"LC_ALL": "C"}
    built = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    if not run or built.returncode != 0:
        return built
    return subprocess.run([str(program)], capture_output=True, text=True, env=env, timeout=60)


NAMES = "using F = probe::declared::probe;\nusing Other = probe::declared::other;\n"


@pytest.mark.parametrize("params, expected", [
    ('["s", "n:int32"]', "first 9"),
    ('["n:int32", "s"]', "second 7"),
])
def test_parameters_bind_by_name_in_either_order(tmp_path, params, expected):
    """Reordering the parameters moves their names with them."""
    done, _ = generate(tmp_path, params=params)
    assert done.returncode == 0, done.stderr
    ran = compile_against(tmp_path, NAMES.splitlines()[0] + textwrap.dedent("""
        // Binding fills a Call through the frame's access; the probe's own
        // access stands for it, with 7 and 9 as the converted integers.
        namespace quenfold::frame {
        struct CallAccess {
            static Call<F> bound(PyObject* const* args) {
                Call<F> call(args);
                call.ints_[0] = 7;
                call.ints_[1] = 9;
                return call;
            }
        };
        }  // namespace quenfold::frame
        int main() {
            static PyObject first, second;  // stand for bound arguments
            PyObject* args[] = {&first, &second};
            frame::Call<F> call = frame::CallAccess::bound(args);
            PyObject* s = call[F::s];
            int32_t n = call[F::n];
            std::printf("%s %d", s == &first ? "first" : s == &second ? "second" : "?", n);
        }
        """), run=True)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout == expected


@pytest.mark.parametrize("params, body, says", [
    # Another function's parameter of the same name and kind.
    ('["s"]', "PyObject* f(frame::Call<F>& call) { return call[Other::s]; }",
     "this function's own parameters"),
    # A parameter by number.
    ('["s"]', "PyObject* f(frame::Call<F>& call) { return call[0]; }",
     "this function's own parameters"),
    # A parameter whose kind is str where the body reads an int32.
    ('["s", "n"]', "int32_t f(frame::Call<F>& call) { return call[F::n]; }",
     "invalid conversion"),
    # What binding left in the call is the frame's, not the body's.
    ('["s"]', "int f(frame::Call<F>& call) { return call.failed_slot_; }", "private"),
    # A parameter the row does not have.
    ('["s"]', "PyObject* f(frame::Call<F>& call) { return call[F::n]; }", "'n' is not a member of 'F'"),
])
def test_the_compiler_refuses_a_parameter_of_another_row_or_kind(tmp_path, params, body, says):
    done, _ = generate(tmp_path, params=params, extra=OTHER_ROW)
    assert done.returncode == 0, done.stderr
    built = compile_against(tmp_path, NAMES + body + "\n")
    assert built.returncode != 0
    assert says in built.stderr


def test_every_cxx_keyword_is_a_parameter_name(tmp_path):
    """A parameter named by a C++ keyword (or an alternative token) is read as
    <keyword>_, and keeps its own name in the string table."""
    chunks = [CXX20_KEYWORDS[i:i + 3] for i in range(0, len(CXX20_KEYWORDS), 3)]
    rows = "".join(
        f'[[function]]\nname = "f{i}"\nparams = {list(chunk)!r}\n'.replace("'", '"')
        + f"definition = {10 + 2 * i}\nstatements = [{11 + 2 * i}]\n"
        for i, chunk in enumerate(chunks))
    description = tmp_path / "Probe.toml"
    description.write_text('module = "Probe"\n' + rows, encoding="utf-8")
    done = run_generator(description, tmp_path / "module_table.hpp")
    assert done.returncode == 0, done.stderr
    reads = "".join(
        f"void read{i}(frame::Call<probe::declared::f{i}>& call) {{ "
        + " ".join(f"(void)call[probe::declared::f{i}::{word}_];" for word in chunk) + " }\n"
        for i, chunk in enumerate(chunks))
    built = compile_against(tmp_path, reads)
    assert built.returncode == 0, built.stderr[-4000:]
    header = (tmp_path / "module_table.hpp").read_text(encoding="utf-8")
    for word in CXX20_KEYWORDS:
        assert f"StringId {word}_ = " in header


STUB_WRITER = ROOT / "tools" / "gen_column_stubs.py"


def test_the_stubs_hold_the_column_forms_overloads_their_descriptions_give():
    done = subprocess.run([sys.executable, str(STUB_WRITER), "--check"], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_column_forms_overloads_follow_its_element_type(tmp_path):
    """A copy of the tree whose description gives transmute_int_each another element type,
    or whose stub has an overload changed: the check names the stub, and the writer puts
    the overloads back as the description gives them."""
    tree = tmp_path / "tree"
    shutil.copytree(ROOT / "tools", tree / "tools")
    shutil.copytree(DESCRIPTIONS, tree / "modules")
    (tree / "frame").mkdir()
    shutil.copy(ROOT / "frame" / "table.hpp", tree / "frame")  # the generator reads its limit
    shutil.copytree(ROOT / "src" / "quenfold", tree / "src" / "quenfold",
                    ignore=shutil.ignore_patterns("*.py"))
    stub = tree / "src" / "quenfold" / "Transmute.pyi"
    original = stub.read_text("utf-8")
    stub.write_text(original.replace("-> pa.Int32Array: ...", "-> pa.Int64Array: ...", 1),
                    "utf-8")

    def run(*args):
        return subprocess.run([sys.executable, str(tree / "tools" / STUB_WRITER.name), *args],
                              capture_output=True, text=True, timeout=60)
    checked = run("--check")
    assert checked.returncode == 1 and "src/quenfold/Transmute.pyi" in checked.stdout
    assert run().returncode == 0 and stub.read_text("utf-8") == original

    description = tree / "modules" / "transmute" / "Transmute.toml"
    text = description.read_text("utf-8")
    assert text.count('typed = "int32"') == 1
    description.write_text(text.replace('typed = "int32"', 'typed = "float64"'), "utf-8")
    assert run().returncode == 0
    rewritten = stub.read_text("utf-8")
    block = rewritten[rewritten.index("def transmute_int_each("):
                      rewritten.index("def transmute_int_each(texts, *")]
    assert "pa.DoubleArray" in block and "pa.Int32Array" not in block
    assert "list[float]" in block and "list[int]" not in block
