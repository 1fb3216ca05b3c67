#include "result_kind.hpp"

#include "compiler.hpp"
#include "state.hpp"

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
    PyObject* args[] = {texts, column.get()};
    return Ref::steal(PyObject_Vectorcall(state.result_kind.get(), args, 2, nullptr));
}

}  // namespace quenfold::frame
