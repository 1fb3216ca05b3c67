#include "vectorcall.hpp"

#include "compiler.hpp"
#include "function.hpp"
#include "int32.hpp"
#include "state.hpp"
#include "text_equal.hpp"
#include "traceback.hpp"

namespace quenfold::frame {

namespace {

const char* bare_name(const FunctionRow& row) {
    return PyUnicode_AsUTF8(str(row.name));
}

// Whether one of the parameters in [from, to) is called `name`: 1 with its
// index in `index`, 0 if none is, -1 with an exception set.
int find_parameter(const FunctionRow& row, PyObject* name, int from, int to, int* index) {
    if (PyUnicode_CheckExact(name)) {
        // Hashed once here, so that the comparisons compare hashes first (the
        // parameter names were hashed at initialisation).
        if (PyObject_Hash(name) == -1) return -1;
        for (int i = from; i < to; ++i) {
            if (texts_equal(str(row.params[i]), name)) {
                *index = i;
                return 1;
            }
        }
        return 0;
    }
    // A subclass of str decides equality itself (its reflected __eq__ comes first).
    for (int i = from; i < to; ++i) {
        Ref equal = Ref::steal(PyObject_RichCompare(str(row.params[i]), name, Py_EQ));
        if (!equal) return -1;
        int truth = PyObject_IsTrue(equal.get());
        if (truth < 0) return -1;
        if (truth) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Binding errors carry one entry, at the definition line.
QUENFOLD_COLD PyObject* binding_failed(const FunctionRow& row) {
    add_function_traceback(row, 0);
    return nullptr;
}

// A second value for one parameter: by position and by keyword, or by two
// keywords (a C-level call may pass one name twice, and a str subclass may
// equal a name already bound).
QUENFOLD_COLD int multiple_values(const FunctionRow& row, PyObject* name) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                 bare_name(row), name);
    binding_failed(row);
    return -1;
}

QUENFOLD_COLD PyObject* count_error(const FunctionRow& row, Py_ssize_t given) {
    Py_ssize_t expected = row.positional;
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 bare_name(row), "exactly", expected, expected == 1 ? "" : "s", given);
    return binding_failed(row);
}

// Binds positional and keyword arguments into `slots`.  Returns -1 with an
// exception set (and the definition-line entry added) on failure.
QUENFOLD_COLD int bind_keywords(const FunctionRow& row, PyObject* const* args,
                                Py_ssize_t positional, PyObject* kwnames, PyObject** slots) {
    const int count = row.param_count;
    if (positional > row.positional) {
        count_error(row, positional);
        return -1;
    }
    for (int i = 0; i < count; ++i) slots[i] = i < positional ? args[i] : nullptr;
    const int first_free = static_cast<int>(positional);
    Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        int index = -1;
        // Interned names written in source match by identity.
        for (int i = first_free; i < count && index < 0; ++i) {
            if (str(row.params[i]) == name) index = i;
        }
        if (index < 0) {
            if (!PyUnicode_Check(name)) {
                PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", bare_name(row));
                binding_failed(row);
                return -1;
            }
            int found = find_parameter(row, name, first_free, count, &index);
            if (found == 0) {
                int taken = -1;
                found = find_parameter(row, name, 0, first_free, &taken);
                if (found > 0) return multiple_values(row, name);
                if (found == 0) {
                    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                                 bare_name(row), name);
                }
                found = -1;
            }
            if (found < 0) {
                binding_failed(row);
                return -1;
            }
        }
        if (slots[index]) return multiple_values(row, name);
        slots[index] = args[positional + k];
    }
    for (int i = 0; i < count; ++i) {
        if (slots[i]) continue;
        if (row.defaults[i] != Default::required) {
            slots[i] = default_value(row.defaults[i]);
            continue;
        }
        count_error(row, i);
        return -1;
    }
    return 0;
}

QUENFOLD_COLD PyObject* wrong_type(const FunctionRow& row, int param, PyObject* value) {
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 PyUnicode_AsUTF8(str(row.params[param])), "str", Py_TYPE(value)->tp_name);
    return nullptr;  // no entry: the value never entered the function
}

// `slot` is the failing line's slot in the row's lines (0: the definition line).
QUENFOLD_COLD PyObject* body_failed(const FunctionRow& row, int slot) {
    if (slot != 0) add_function_traceback(row, slot);
    if (row.entries == Entries::statement_and_definition || slot == 0) {
        add_function_traceback(row, 0);
    }
    return nullptr;
}

}  // namespace quenfold::frame
