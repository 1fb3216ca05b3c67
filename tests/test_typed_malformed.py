"""Malformed Arrow input, made by hand with ctypes: each is refused with a clear
error (the index note where a value is at fault), nothing is read outside the
buffers it gives (the sanitizer run checks that), and every struct the call took
is released exactly once, on the error paths as on the good one."""

import struct

import numpy as np
import pytest

from arrow_structs import ArrayExporter, Made, StreamExporter
from quenfold import Glyphwork, Transmute

each = Transmute.transmute_double_each


def offsets(*values):
    return ("i", list(values))


def view(length, inline=b"", buffer=0, offset=0):
    if length <= 12:
        return struct.pack("<i12s", length, inline)
    return struct.pack("<i4sii", length, inline[:4], buffer, offset)


def string_array(made, length, buffers, **fields):
    return ArrayExporter(made, made.schema("u"), made.array(length, buffers, **fields))


def large_string_array(made, length, buffers, **fields):
    return ArrayExporter(made, made.schema("U"), made.array(length, buffers, **fields))


def view_array(made, length, views, data_buffers, sizes, **fields):
    buffers = [None, b"".join(views), *data_buffers]
    if sizes is not None:
        buffers.append(("q", sizes))
    else:
        buffers.append(None)
    return ArrayExporter(made, made.schema("vu"), made.array(length, buffers, **fields))


# (name, a maker of the column, error type, message start, index of the note or None)
CASES = [
    ("offsets decrease", lambda m: string_array(m, 2, [None, offsets(0, 3, 1), b"125"]),
     ValueError, "a malformed Arrow array: its offsets decrease", 1),
    ("negative offset", lambda m: string_array(m, 1, [None, offsets(-1, 2), b"12"]),
     ValueError, "a malformed Arrow array: a negative offset", None),
    ("two buffers", lambda m: string_array(m, 1, [None, offsets(0, 1)]),
     ValueError, "a malformed Arrow array: a string array has 3 buffers", None),
    ("no offsets", lambda m: string_array(m, 1, [None, None, b"1"]),
     ValueError, "a malformed Arrow array: no offsets buffer", None),
    ("no data", lambda m: string_array(m, 1, [None, offsets(0, 1), None]),
     ValueError, "a malformed Arrow array: no data buffer", None),
    ("nulls without validity", lambda m: string_array(m, 1, [None, offsets(0, 1), b"1"],
                                                      null_count=1),
     ValueError, "a malformed Arrow array: nulls without a validity buffer", None),
    ("negative length", lambda m: string_array(m, -1, [None, offsets(0), b""]),
     ValueError, "a malformed Arrow array: a negative length", None),
    ("children", lambda m: string_array(m, 1, [None, offsets(0, 1), b"1"], n_children=1),
     ValueError, "a malformed Arrow array: children or a dictionary", None),
    ("not UTF-8", lambda m: string_array(m, 2, [None, offsets(0, 1, 3), b"1\xff\xfe"]),
     UnicodeDecodeError, "'utf-8' codec can't decode byte 0xff", 1),
    ("view outside its buffer",
     lambda m: view_array(m, 2, [view(1, b"1"), view(20, b"1234", 0, 10)], [b"1" * 25], [25]),
     ValueError, "a malformed Arrow array: a view outside its data buffers", 1),
    ("view of a missing buffer",
     lambda m: view_array(m, 1, [view(20, b"1234", 1, 0)], [b"1" * 25], [25]),
     ValueError, "a malformed Arrow array: a view outside its data buffers", 0),
    ("view of a negative offset",
     lambda m: view_array(m, 1, [view(20, b"1234", 0, -4)], [b"1" * 25], [25]),
     ValueError, "a malformed Arrow array: a view outside its data buffers", 0),
    ("view of a negative length",
     lambda m: view_array(m, 1, [view(-1)], [], []),
     ValueError, "a malformed Arrow array: a view of a negative length", 0),
    ("views without sizes",
     lambda m: view_array(m, 1, [view(20, b"1234", 0, 0)], [b"1" * 25], None),
     ValueError, "a malformed Arrow array: no buffer of the data buffers' sizes", None),
    # A null data buffer holds no bytes: offsets that rise into it and fall back to
    # where they began are refused before a value is read.
    ("no data, offsets rise and fall", lambda m: string_array(m, 2, [None, offsets(0, 5, 0), None]),
     ValueError, "a malformed Arrow array: no data buffer", None),
    ("no data, large offsets rise and fall",
     lambda m: large_string_array(m, 2, [None, ("q", [0, 5, 0]), None]),
     ValueError, "a malformed Arrow array: no data buffer", None),
    ("no data, offsets of a slice", lambda m: string_array(m, 1, [None, offsets(3, 3), None]),
     ValueError, "a malformed Arrow array: no data buffer", None),
    # Offsets and lengths whose addresses overflow 64 bits.
    ("offset 2**62", lambda m: string_array(m, 1, [None, offsets(0, 1), b"1"], offset=2**62),
     ValueError, "a malformed Arrow array: an offset or length beyond what can be addressed", None),
    ("large offset 2**61",
     lambda m: large_string_array(m, 1, [None, ("q", [0, 1]), b"1"], offset=2**61),
     ValueError, "a malformed Arrow array: an offset or length beyond what can be addressed", None),
    ("length 2**61", lambda m: string_array(m, 2**61, [None, offsets(0, 1), b"1"]),
     ValueError, "a malformed Arrow array: an offset or length beyond what can be addressed", None),
    ("views of length 2**61", lambda m: view_array(m, 2**61, [view(1, b"1")], [], []),
     ValueError, "a malformed Arrow array: an offset or length beyond what can be addressed", None),
]


# The int column reads its views by a loop of its own (plain runs of digits).
@pytest.mark.parametrize("form", [each, Transmute.transmute_int_each],
                         ids=["double", "int"])
@pytest.mark.parametrize("make, error, message, index",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
@pytest.mark.parametrize("strict", [True, False], ids=["strict", "not strict"])
def test_a_malformed_array_is_refused_and_released_once(make, error, message, index, form,
                                                        strict):
    made = Made()
    with pytest.raises(error) as info:
        form(make(made), strict=strict)
    assert str(info.value).startswith(message)
    assert getattr(info.value, "__notes__", []) == (
        [] if index is None else [f"at index {index} of the column (texts)"])
    assert made.released == {"schema": 1, "array": 1}


def test_a_well_made_array_is_read_and_released_once():
    made = Made()
    column = string_array(made, 3, [b"\x05", offsets(0, 3, 3, 6), b"1.5xyz2.5"], null_count=1)
    assert each(column, strict=False).tolist() == [1.5, None, None]
    assert made.released == {"schema": 1, "array": 1}
    views = view_array(made, 2, [view(3, b"1.5"), view(15, b"1.25", 0, 2)], [b"001.2500000000001"],
                       [17])
    assert each(views).tolist() == [1.5, 1.2500000000001]
    assert made.released == {"schema": 1, "array": 1}


# Arrays the C data interface allows with null buffers, each a buffer of size 0: an empty
# array with no offsets or views, and empty texts with no data.
EMPTY_BUFFERS = [
    ("no offsets, length 0", lambda m: string_array(m, 0, [None, None, None]), []),
    ("no large offsets, length 0", lambda m: large_string_array(m, 0, [None, None, None]), []),
    ("no views, length 0", lambda m: view_array(m, 0, [], [], None), []),
    ("empty texts, no data", lambda m: string_array(m, 2, [None, offsets(0, 0, 0), None]),
     [False, False]),
    ("empty large texts, no data",
     lambda m: large_string_array(m, 2, [None, ("q", [0, 0, 0]), None]), [False, False]),
    ("empty texts sliced, no data",
     lambda m: string_array(m, 1, [None, offsets(0, 0, 0), None], offset=1), [False]),
]


@pytest.mark.parametrize("make, want", [case[1:] for case in EMPTY_BUFFERS],
                         ids=[case[0] for case in EMPTY_BUFFERS])
def test_null_buffers_of_size_0_read_as_empty(make, want):
    made = Made()
    assert Glyphwork.is_num_each(make(made)).tolist() == want
    assert each(make(made), strict=False).tolist() == [None] * len(want)
    assert made.released == {"schema": 1, "array": 1}


def test_an_array_already_released_is_refused():
    made = Made()
    exporter = string_array(made, 1, [None, offsets(0, 1), b"1"])
    exporter.array.release = type(exporter.array.release)()
    with pytest.raises(ValueError, match="the arrow_array capsule holds a released struct"):
        each(exporter)
    assert made.released == {"schema": 1, "array": 0}


def test_a_stream_that_gives_a_released_schema_is_refused():
    made = Made()
    schema = made.schema("u")
    schema.release = type(schema.release)()
    stream = made.stream(schema, [chunk(made, "first", ["1"])])
    with pytest.raises(ValueError, match="^the arrow_array_stream gave a released schema$"):
        each(StreamExporter(made, stream))
    assert made.released == {"schema": 0, "first": 0, "stream": 1}


def chunk(made, label, texts):
    data = "".join(texts).encode()
    ends = [0]
    for text in texts:
        ends.append(ends[-1] + len(text.encode()))
    return made.array(len(texts), [None, offsets(*ends), data], label=label)


@pytest.mark.parametrize("error", [(5, b"the producer failed"), (12, None)])
def test_a_stream_that_fails_midway_passes_its_error_on(error):
    made = Made()
    chunks = [chunk(made, "first", ["1", "2"]), chunk(made, "second", ["3"])]
    stream = made.stream(made.schema("u"), chunks, error=error)
    with pytest.raises(OSError) as info:
        each(StreamExporter(made, stream))
    assert info.value.errno == error[0]
    assert info.value.strerror == (error[1].decode() if error[1] else "(no message)")
    assert made.released == {"schema": 1, "first": 1, "second": 1, "stream": 1}


def test_a_stream_is_read_chunk_by_chunk_and_released_once():
    made = Made()
    chunks = [chunk(made, "first", ["1", "2"]), chunk(made, "empty", []),
              chunk(made, "last", ["x", "4"])]
    stream = made.stream(made.schema("u"), chunks)
    with pytest.raises(ValueError) as info:
        each(StreamExporter(made, stream))
    assert info.value.__notes__ == ["at index 2 of the column (texts)"]
    assert made.released == {"schema": 1, "first": 1, "empty": 1, "last": 1, "stream": 1}


@pytest.mark.parametrize("case", ["schema fails", "not texts", "malformed chunk"])
def test_a_stream_refused_is_released_once(case):
    made = Made()
    schema = made.schema("l" if case == "not texts" else "u")
    chunks = [chunk(made, "first", ["1"])]
    if case == "malformed chunk":
        chunks.append(made.array(1, [None, offsets(0, 1)], label="bad"))
    stream = made.stream(schema, chunks,
                         schema_error=(22, b"no schema") if case == "schema fails" else None)
    error = {"schema fails": OSError, "not texts": TypeError, "malformed chunk": ValueError}[case]
    with pytest.raises(error):
        each(StreamExporter(made, stream))
    # What the stream never handed over stays its own to release.
    assert made.released["stream"] == 1
    assert made.released["schema"] == (0 if case == "schema fails" else 1)
    assert made.released["first"] == (1 if case == "malformed chunk" else 0)
    assert made.released.get("bad", 1) == 1


def unaligned(made, code, values):
    """The address of `values` packed one byte past an aligned address."""
    packed = struct.pack(f"<{len(values)}{code}", *values)
    return made.buffer(b"\0" + packed) + 1


@pytest.mark.parametrize("layout", ["U", "u", "vu"])
def test_buffers_that_are_not_aligned_are_read(layout):
    # Arrow asks for aligned buffers, but an array rebuilt from bytes (unpickled, as
    # Dask hands partitions over) may have offsets at any address.
    made = Made()
    if layout == "vu":
        views = [view(1, b"1"), view(15, b"1.25", 0, 2)]
        buffers = [None, b"".join(views), b"001.2500000000001", unaligned(made, "q", [17])]
    else:
        code = "q" if layout == "U" else "i"
        buffers = [None, unaligned(made, code, [0, 3, 6]), b"1.52.5"]
    exporter = ArrayExporter(made, made.schema(layout), made.array(2, buffers))
    assert each(exporter).tolist() == ([1.0, 1.2500000000001] if layout == "vu" else [1.5, 2.5])


# Code units beyond U+10FFFF, which np.frombuffer takes unchecked: alone, first in a short
# value and in one longer than a value copied to the stack.
@pytest.mark.parametrize("units", [[0x110000], [0x31, 0xFFFFFFFF, 0x32], [0x31] * 70 + [0x110000]],
                         ids=["alone", "short", "long"])
def test_a_numpy_code_unit_beyond_unicode_is_no_text(units):
    bad = np.frombuffer(np.array(units, dtype="<u4").tobytes(), dtype=f"<U{len(units)}")
    column = np.concatenate([np.array(["1"], dtype=bad.dtype), bad])
    for form in (each, Transmute.transmute_int_each, Glyphwork.is_num_each):
        with pytest.raises(ValueError) as info:
            form(column)
        assert str(info.value) == (f"a numpy text holds the code unit 0x{max(units):X}, which "
                                   "is no character (above U+10FFFF)")
        assert info.value.__notes__ == ["at index 1 of the column (texts)"]
        assert form(column, strict=False).tolist()[1] is None
