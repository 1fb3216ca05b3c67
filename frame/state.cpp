#include "state.hpp"

namespace quenfold::frame {

State state;

PyObject* look_up_str_method(StringId name) {
    PyObject* found = PyObject_GetAttr(reinterpret_cast<PyObject*>(&PyUnicode_Type), str(name));
    state.str_methods[name] = found;  // kept for the life of the process
    return found;
}

}  // namespace quenfold::frame
