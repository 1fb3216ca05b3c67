// quenfold.Glyphwork: text operations.  The functions are described in
// Glyphwork.toml; their bodies live in glyphwork/.  Besides the frame's steps,
// the module's exec step makes the searches' not-found span and imports `re`.
#include "module.hpp"
#include "not_found.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

Kept<> not_found_span;

namespace {

// The module's source binds `re` at this line.
constexpr int kImportReLine = 3;

int make_not_found_span() {
    Ref minus_one = Ref::steal(PyLong_FromLong(-1));
    if (!minus_one) return -1;
    Ref span = Ref::steal(PyTuple_Pack(2, minus_one.get(), minus_one.get()));
    if (!span) return -1;
    not_found_span.keep(std::move(span));
    return 0;
}

// The equivalent of `import re`.
Ref import_re() {
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(PyImport_GetModuleDict(), frame::str(s::re), &found) < 0) return Ref();
    Ref cached = Ref::steal(found);
    // A None entry blocks the import; the import system reports that itself.
    if (cached && cached.get() != Py_None) return cached;
    Ref locals = Ref::steal(PyDict_New());
    if (!locals) return Ref();
    return Ref::steal(PyImport_ImportModuleLevelObject(
        frame::str(s::re), frame::state.namespace_dict, locals.get(), nullptr, 0));
}

int bind_re() {
    Ref re = import_re();
    if (!re) return -1;
    return PyDict_SetItem(frame::state.namespace_dict, frame::str(s::re), re.get());
}

void forget_not_found_span() {
    not_found_span.forget();
}

}  // namespace

}  // namespace quenfold::glyphwork

namespace quenfold::frame {

const ModulePolicy module_policy = {
    .make_constants = glyphwork::make_not_found_span,
    .bind_imports = glyphwork::bind_re,
    .imports_line = glyphwork::kImportReLine,
    .forget = glyphwork::forget_not_found_span,
};

}  // namespace quenfold::frame

QUENFOLD_MODULE_ENTRY(Glyphwork)
