#include "strings.hpp"

#include "ref.hpp"
#include "state.hpp"

namespace quenfold::frame {

namespace {

// The block is always stored zlib-compressed (tools/gen_module_table.py).  The
// import error names that as the build setting QUENFOLD_COMPRESS_STRINGS=1,
// the name it has always carried, though no build offers another value.  The
// pending exception, why zlib or its decompress could not be had, becomes its
// cause, as `raise ImportError(...) from error` makes it.  A lack of memory is
// no fact about the build: it stays the exception, as everywhere in the frame.
void raise_zlib_unavailable() {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) return;
    Ref cause = Ref::steal(PyErr_GetRaisedException());
    Ref message = Ref::steal(PyUnicode_FromString(
        "Failed to import 'zlib.decompress' - cannot initialise module strings. String "
        "compression was enabled at build time with QUENFOLD_COMPRESS_STRINGS=1."));
    Ref error = message ? Ref::steal(PyObject_CallOneArg(PyExc_ImportError, message.get())) : Ref();
    if (!error) return;  // the failure to make it is the exception now
    PyException_SetContext(error.get(), Ref::borrow(cause.get()).release());
    PyException_SetCause(error.get(), cause.release());
    PyErr_SetRaisedException(error.release());
}

Ref decompressed_block() {
    Ref zlib = Ref::steal(PyImport_ImportModule("zlib"));
    Ref decompress = zlib ? Ref::steal(PyObject_GetAttrString(zlib.get(), "decompress")) : Ref();
    if (!decompress) {
        raise_zlib_unavailable();
        return Ref();
    }
    Ref view = Ref::steal(
        PyMemoryView_FromMemory(reinterpret_cast<char*>(const_cast<unsigned char*>(info.block)),
                                static_cast<Py_ssize_t>(info.block_size), PyBUF_READ));
    if (!view) return Ref();
    PyObject* arg = view.get();
    Ref data = Ref::steal(PyObject_Vectorcall(decompress.get(), &arg, 1, nullptr));
    if (data && !PyBytes_Check(data.get())) {
        PyErr_SetString(PyExc_TypeError, "zlib.decompress did not return bytes");
        return Ref();
    }
    return data;
}

}  // namespace

int build_string_table() {
    Ref data = decompressed_block();
    if (!data) return -1;
    const char* at = PyBytes_AS_STRING(data.get());
    const char* end = at + PyBytes_GET_SIZE(data.get());
    for (int i = 0; i < kStringCount; ++i) {
        Py_ssize_t length = info.string_lengths[i];
        if (end - at < length) {
            PyErr_SetString(PyExc_ValueError, "module string table is truncated");
            return -1;
        }
        PyObject* text = PyUnicode_DecodeUTF8(at, length, "strict");
        if (!text) return -1;
        // Names are interned so that keyword names in source match by identity.
        if (i >= info.first_interned) PyUnicode_InternInPlace(&text);
        state.strings[i].keep(Ref::steal(text));
        at += length;
    }
    for (int i = 0; i < kLineTableCount; ++i) {
        Py_ssize_t length = info.line_table_lengths[i];
        if (end - at < length) {
            PyErr_SetString(PyExc_ValueError, "module line tables are truncated");
            return -1;
        }
        Ref table = Ref::steal(PyBytes_FromStringAndSize(at, length));
        if (!table) return -1;
        state.line_tables[i].keep(std::move(table));
        at += length;
    }
    // Hash everything now, so no call ever hashes a constant.
    for (PyObject* text : state.strings) {
        if (PyObject_Hash(text) == -1) return -1;
    }
    for (PyObject* table : state.line_tables) {
        if (PyObject_Hash(table) == -1) return -1;
    }
    return 0;
}

}  // namespace quenfold::frame
