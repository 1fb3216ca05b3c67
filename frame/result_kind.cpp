#include "result_kind.hpp"

#include "compiler.hpp"
#include "state.hpp"
#include "typed_column.hpp"

namespace quenfold::frame {

namespace {

// Where the package states each engine's kind of column.
constexpr const char* kKindsModule = "quenfold._result_kinds";
constexpr const char* kKindsFunction = "in_kind_of";

QUENFOLD_COLD QUENFOLD_NOINLINE int import_kinds() {
    Ref module = Ref::steal(PyImport_ImportModule(kKindsModule));
    if (!module) return -1;
    Ref function = Ref::steal(PyObject_GetAttrString(module.get(), kKindsFunction));
    if (!function) return -1;
    // The import may have run code that filled the slot: it is kept as found.
    if (!state.result_kind) state.result_kind.keep(std::move(function));
    return 0;
}

}  // namespace

Ref in_callers_kind(PyObject* texts, Ref column) {
    if (!state.result_kind && import_kinds() < 0) return Ref();
    // The fresh column's values become the engine's array without a copy (a
    // copy of a large column is a new allocation, whose pages fault in on every
    // call); a column handed back as it is, a TypedColumn, is read-only again.
    ColumnObject* c = as_column(column.get());
    c->handed_over = c->data->holders.load(std::memory_order_relaxed) == 1;
    PyObject* args[] = {texts, column.get()};
    Ref result = Ref::steal(PyObject_Vectorcall(state.result_kind.get(), args, 2, nullptr));
    c->handed_over = false;
    return result;
}

}  // namespace quenfold::frame
