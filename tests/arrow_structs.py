"""Arrow C data interface structs made by hand with ctypes, for the tests of
malformed input: arrays and streams whose every field the test chooses, carried
in capsules as a producer carries them, and a count of each release callback's
calls, so a test sees that what a call took is released exactly once."""

import ctypes
from ctypes import (CFUNCTYPE, POINTER, Structure, c_char_p, c_int, c_int64, c_void_p,
                    py_object)

SCHEMA_RELEASE = CFUNCTYPE(None, c_void_p)
ARRAY_RELEASE = CFUNCTYPE(None, c_void_p)


class ArrowSchema(Structure):
    _fields_ = [("format", c_char_p), ("name", c_char_p), ("metadata", c_char_p),
                ("flags", c_int64), ("n_children", c_int64), ("children", c_void_p),
                ("dictionary", c_void_p), ("release", SCHEMA_RELEASE), ("private_data", c_void_p)]


class ArrowArray(Structure):
    _fields_ = [("length", c_int64), ("null_count", c_int64), ("offset", c_int64),
                ("n_buffers", c_int64), ("n_children", c_int64), ("buffers", c_void_p),
                ("children", c_void_p), ("dictionary", c_void_p), ("release", ARRAY_RELEASE),
                ("private_data", c_void_p)]


GET_SCHEMA = CFUNCTYPE(c_int, c_void_p, POINTER(ArrowSchema))
GET_NEXT = CFUNCTYPE(c_int, c_void_p, POINTER(ArrowArray))
GET_LAST_ERROR = CFUNCTYPE(c_void_p, c_void_p)
STREAM_RELEASE = CFUNCTYPE(None, c_void_p)


class ArrowArrayStream(Structure):
    _fields_ = [("get_schema", GET_SCHEMA), ("get_next", GET_NEXT),
                ("get_last_error", GET_LAST_ERROR), ("release", STREAM_RELEASE),
                ("private_data", c_void_p)]


CAPSULE_DESTRUCTOR = CFUNCTYPE(None, c_void_p)
_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = py_object
_capsule_new.argtypes = [c_void_p, c_char_p, CAPSULE_DESTRUCTOR]
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = c_void_p
_capsule_pointer.argtypes = [c_void_p, c_char_p]


class Made:
    """What one test made: every struct, buffer and callback stays alive here
    (the code under test may read them until it releases them), and `released`
    counts each struct's release calls by its label."""

    def __init__(self):
        self.keep = []
        self.released = {}

    def _releaser(self, kind, struct_type, label):
        self.released[label] = 0

        def release(pointer):
            self.released[label] += 1
            ctypes.cast(pointer, POINTER(struct_type)).contents.release = kind()
        callback = kind(release)
        self.keep.append(callback)
        return callback

    def buffer(self, data):
        """A buffer of exactly these bytes (bytes, or a list of int64 / int32 given
        as ("q", [...]) / ("i", [...])), so a read beyond it is out of bounds."""
        if isinstance(data, tuple):
            code, values = data
            kind = {"q": ctypes.c_int64, "i": ctypes.c_int32}[code]
            made = (kind * len(values))(*values)
        else:
            made = (ctypes.c_char * len(data)).from_buffer_copy(data)
        self.keep.append(made)
        return ctypes.addressof(made)

    def message(self, text):
        """The address of a NUL-terminated copy of `text` (None for no message)."""
        if text is None:
            return None
        made = ctypes.create_string_buffer(text)
        self.keep.append(made)
        return ctypes.addressof(made)

    def schema(self, format, label="schema", **fields):
        name = format.encode()
        self.keep.append(name)
        schema = ArrowSchema(format=name, name=b"", release=self._releaser(
            SCHEMA_RELEASE, ArrowSchema, label), **fields)
        self.keep.append(schema)
        return schema

    def array(self, length, buffers, label="array", null_count=0, offset=0, **fields):
        """An array of `buffers` (each an address, None, or data for buffer())."""
        addresses = [b if b is None or isinstance(b, int) else self.buffer(b) for b in buffers]
        pointers = (c_void_p * max(1, len(addresses)))(*addresses)
        self.keep.append(pointers)
        fields.setdefault("n_buffers", len(addresses))
        array = ArrowArray(length=length, null_count=null_count, offset=offset,
                           buffers=ctypes.addressof(pointers),
                           release=self._releaser(ARRAY_RELEASE, ArrowArray, label), **fields)
        self.keep.append(array)
        return array

    def capsule(self, struct, name):
        """A capsule of `struct` whose destructor releases what is still held, as a
        producer's does."""
        encoded = name.encode()
        self.keep.append(encoded)

        def destroy(capsule):
            pointer = _capsule_pointer(capsule, encoded)
            held = ctypes.cast(pointer, POINTER(type(struct))).contents
            if held.release:
                held.release(pointer)
        destructor = CAPSULE_DESTRUCTOR(destroy)
        self.keep.append(destructor)
        return _capsule_new(ctypes.addressof(struct), encoded, destructor)

    def stream(self, schema, chunks, error=None, schema_error=None):
        """A stream of `schema` that gives the arrays `chunks`, then ends, or fails
        with `error` (errno, message); or fails at get_schema with `schema_error`."""
        pending = list(chunks)
        last_error = []

        def get_schema(_, out):
            if schema_error:
                last_error[:] = [self.message(schema_error[1])]
                return schema_error[0]
            ctypes.memmove(out, ctypes.addressof(schema), ctypes.sizeof(ArrowSchema))
            schema.release = SCHEMA_RELEASE()
            return 0

        def get_next(_, out):
            if pending:
                array = pending.pop(0)
                ctypes.memmove(out, ctypes.addressof(array), ctypes.sizeof(ArrowArray))
                array.release = ARRAY_RELEASE()
                return 0
            if error:
                last_error[:] = [self.message(error[1])]
                return error[0]
            out.contents.release = ARRAY_RELEASE()
            return 0

        def get_last_error(_):
            return last_error[0] if last_error else None

        callbacks = [GET_SCHEMA(get_schema), GET_NEXT(get_next), GET_LAST_ERROR(get_last_error)]
        self.keep += callbacks
        stream = ArrowArrayStream(*callbacks, self._releaser(STREAM_RELEASE, ArrowArrayStream,
                                                             "stream"))
        self.keep.append(stream)
        return stream


class ArrayExporter:
    """An object of the PyCapsule interface that hands over one schema and array."""

    def __init__(self, made, schema, array):
        self.made, self.schema, self.array = made, schema, array

    def __arrow_c_array__(self, requested_schema=None):
        return (self.made.capsule(self.schema, "arrow_schema"),
                self.made.capsule(self.array, "arrow_array"))


class StreamExporter:
    def __init__(self, made, stream):
        self.made, self.stream = made, stream

    def __arrow_c_stream__(self, requested_schema=None):
        return self.made.capsule(self.stream, "arrow_array_stream")
