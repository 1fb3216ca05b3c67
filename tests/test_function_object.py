"""The exported function objects and their code objects, as Python sees them."""

import copy
import dis
import gc
import inspect
import io
import marshal
import pickle
import re
import sys
import types

import pytest

import quenfold.Glyphwork as g
import quenfold.Transmute as t
from frame_support import ALL_EXPORTED, function_of, run_fresh
from hostile import StrSubclass

rows = pytest.mark.parametrize("row", ALL_EXPORTED, ids=[row.name for row in ALL_EXPORTED])


def source_path(row):
    return row.module.replace(".", "/")


@rows
def test_attributes(row):
    f = function_of(row)
    module = sys.modules[row.module]
    assert f.__name__ == row.name
    assert f.__qualname__ == row.name
    assert f.__module__ == row.module
    assert f.__doc__ is None
    assert f.__globals__ is vars(module)
    assert f.__closure__ is None
    assert f.__defaults__ is None
    # The keyword-only parameters (a column form's) have defaults, in a new dict each time.
    assert f.__kwdefaults__ == (dict(row.keywords) if row.keywords else None)
    assert f.__annotations__ == {}
    assert f.__code__ is f.__code__


@rows
def test_code_object(row):
    code = function_of(row).__code__
    assert type(code) is types.CodeType
    keywords = tuple(name for name, _ in row.keywords)
    assert code.co_argcount == len(row.params)
    assert code.co_nlocals == len(row.params) + len(keywords)
    assert code.co_posonlyargcount == 0 and code.co_kwonlyargcount == len(keywords)
    assert code.co_varnames == row.params + keywords
    assert code.co_flags == inspect.CO_OPTIMIZED | inspect.CO_NEWLOCALS == 3
    assert code.co_filename == source_path(row)
    assert code.co_name == row.name and code.co_qualname == row.name
    assert code.co_firstlineno == row.definition
    assert [line for _, _, line in code.co_lines()] == [row.definition, *row.statements]
    assert code.co_consts == () and code.co_names == ()
    assert code.co_freevars == () and code.co_cellvars == ()
    assert code.co_exceptiontable == b""


@rows
def test_every_line_of_the_line_table_is_on_an_instruction(row):
    # The bytecode is long enough for its line table: what the table maps lies
    # inside the code, and a tool walking the instructions meets every line.
    code = function_of(row).__code__
    assert all(start < end <= len(code.co_code) for start, end, _ in code.co_lines())
    lines = {i.positions.lineno for i in dis.get_instructions(code)} - {None}
    assert lines == {row.definition, *row.statements}
    listing = io.StringIO()
    dis.dis(code, file=listing)
    assert listing.getvalue().split()[0] == str(row.definition)


@rows
def test_the_interpreter_rebuilds_the_code_object(row):
    # Its own constructor (replace) and marshal check the bytecode and the
    # line table, and give an equal code object.
    code = function_of(row).__code__
    assert code.replace() == code
    assert marshal.loads(marshal.dumps(code)) == code


@rows
def test_running_the_code_object_raises_instead_of_aborting(row):
    code = function_of(row).__code__
    impostor = types.FunctionType(code, {})
    with pytest.raises(AssertionError):
        impostor(*range(code.co_argcount), **dict(row.keywords))
    # Past the raise the bytecode is filler: no instruction that could run.
    names = [i.opname for i in dis.get_instructions(code)]
    assert set(names[names.index("RAISE_VARARGS") + 1:]) <= {"CACHE"}


def test_line_table_shared_by_functions_that_differ_in_first_line_only():
    tables = {f.__code__.co_linetable for f in
              (g.to_upper, g.to_lower, g.trim, g.trim_copy, g.to_upper_copy)}
    assert len(tables) == 1
    table = tables.pop()
    for f in (g.to_lower, g.trim, g.trim_copy, g.to_upper_copy):
        assert f.__code__.co_linetable is g.to_upper.__code__.co_linetable
    assert table != g.find_first.__code__.co_linetable


@rows
def test_signature(row):
    signature = inspect.signature(function_of(row))
    keywords = [f"{name}={default}" for name, default in row.keywords]
    assert str(signature) == f"({', '.join([*row.params, *(['*'] if keywords else []), *keywords])})"
    for parameter in signature.parameters.values():
        keyword = dict(row.keywords).get(parameter.name)
        assert parameter.kind is (inspect.Parameter.POSITIONAL_OR_KEYWORD if keyword is None
                                  else inspect.Parameter.KEYWORD_ONLY)
        assert parameter.default is (inspect.Parameter.empty if keyword is None else keyword)
        assert parameter.annotation is inspect.Parameter.empty


@rows
def test_pickle_and_copy_give_the_function_itself(row):
    f = function_of(row)
    assert f.__reduce__() == row.name
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(f, protocol)) is f
    assert copy.copy(f) is f
    assert copy.deepcopy(f) is f
    assert copy.deepcopy([f])[0] is f


@rows
def test_repr_names_the_function_and_its_address(row):
    f = function_of(row)
    text = repr(f)
    assert re.search(rf"\b{row.name}\b", text)
    address = re.search(r"0x([0-9a-fA-F]+)", text)
    assert address and int(address.group(1), 16) == id(f)


@pytest.fixture
def scratch():
    """A function whose settable attributes are restored afterwards."""
    f = g.trim_right
    saved = f.__name__, f.__qualname__, f.__doc__, dict(f.__dict__)
    yield f
    f.__name__, f.__qualname__, f.__doc__ = saved[:3]
    f.__dict__.clear()
    f.__dict__.update(saved[3])


@pytest.mark.parametrize("attribute", ["__name__", "__qualname__"])
def test_name_setters(scratch, attribute):
    setattr(scratch, attribute, "renamed")
    assert getattr(scratch, attribute) == "renamed"
    setattr(scratch, attribute, StrSubclass("sub"))
    assert getattr(scratch, attribute) == "sub"
    message = f"{attribute} must be set to a string object"
    with pytest.raises(TypeError, match=f"^{message}$"):
        setattr(scratch, attribute, 5)
    with pytest.raises(TypeError, match=f"^{message}$"):
        delattr(scratch, attribute)
    assert getattr(scratch, attribute) == "sub"


def test_repr_follows_qualname(scratch):
    scratch.__qualname__ = "elsewhere"
    assert "elsewhere" in repr(scratch)


def test_doc_is_settable(scratch):
    scratch.__doc__ = "text"
    assert scratch.__doc__ == "text"
    del scratch.__doc__
    assert scratch.__doc__ is None


def test_attribute_dictionary(scratch):
    assert scratch.__dict__ == {}
    scratch.marker = 1
    assert scratch.__dict__ == {"marker": 1}
    assert scratch.marker == 1
    scratch.__dict__ = {"other": 2}
    assert scratch.other == 2 and not hasattr(scratch, "marker")
    with pytest.raises(TypeError):
        scratch.__dict__ = 5


def test_annotations_are_made_on_first_access():
    found = run_fresh("""
        import gc, json
        import quenfold.Glyphwork as g
        f = g.trim_left
        dicts = lambda: [x for x in gc.get_referents(f) if type(x) is dict]
        before = dicts()
        annotations = f.__annotations__
        after = dicts()
        print(json.dumps([len(after) - len(before), any(d is annotations for d in before),
                          any(d is annotations for d in after),
                          f.__annotations__ is annotations, annotations]))
    """)
    assert found == [1, False, True, True, {}]


class Holder:
    upper = g.to_upper
    first = g.find_first


def test_binds_as_a_method_through_an_instance(entries):
    holder = Holder()
    bound = holder.upper
    assert type(bound) is types.MethodType
    assert bound.__self__ is holder and bound.__func__ is g.to_upper
    # The instance arrives as the first argument.
    with pytest.raises(TypeError) as info:
        holder.upper()
    assert str(info.value) == ("Argument 'string' has incorrect type "
                               "(expected str, got Holder)")
    assert entries(info.value) == []
    with pytest.raises(TypeError, match=r"^to_upper\(\) takes exactly 1 positional argument "
                                        r"\(2 given\)$"):
        holder.upper("abc")
    with pytest.raises(TypeError, match=r"^find_first\(\) got multiple values for keyword "
                                        r"argument 's'$"):
        holder.first(s="abc")


def test_is_itself_through_the_class():
    assert Holder.upper is g.to_upper
    assert Holder.__dict__["upper"].__get__(None, Holder) is g.to_upper
    assert Holder.upper("abc") == "ABC"


def test_tracked_by_the_collector():
    assert all(gc.is_tracked(function_of(row)) for row in ALL_EXPORTED)
    f = g.to_lower
    assert f.__code__ in gc.get_referents(f) and vars(g) in gc.get_referents(f)


def test_cycle_through_the_attribute_dictionary_survives_collection(scratch):
    scratch.__dict__["self"] = scratch
    gc.collect()
    assert scratch.self is scratch and scratch(" x ") == " x"


def test_function_in_a_cycle_is_collected():
    found = run_fresh("""
        import gc, json
        import quenfold.Glyphwork as g
        kind = type(g.trim_right)
        count = lambda: sum(type(o) is kind for o in gc.get_objects())
        before = count()
        f = g.trim_right
        f.__dict__["self"] = f
        f.__annotations__["x"] = f
        del g.trim_right, f
        gc.collect()
        print(json.dumps([before - count(), g.trim_left(" x ")]))
    """)
    assert found == [1, "x "]


def test_both_modules_share_one_function_type():
    kinds = {type(function_of(row)) for row in ALL_EXPORTED}
    assert len(kinds) == 1
    kind = kinds.pop()
    assert type(kind).__bases__ == (type,)
    assert not isinstance(g.to_upper, types.FunctionType)


def test_shared_type_when_transmute_comes_first():
    found = run_fresh("""
        import json
        import quenfold.Transmute as t
        import quenfold.Glyphwork as g
        print(json.dumps([type(t.transmute_int) is type(g.to_upper),
                          type(type(g.to_upper)) is type(type(t.transmute_bool))]))
    """)
    assert found == [True, True]
