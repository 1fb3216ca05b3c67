// Whether a text reads as a number, as float() would.
#include "float_parse.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

// The handled exception (sys.exc_info()) is never touched: a ValueError is only ever pending
// here and is cleared before it could become anyone's context.
Ref is_num(frame::Call<lines::is_num>& call) noexcept {
    double value;
    switch (frame::parse_float(call[0], &value)) {
        case frame::FloatResult::number:
            return Ref::truth(true);
        case frame::FloatResult::not_a_number:
            return Ref::truth(false);
        case frame::FloatResult::error:
            break;
    }
    if (PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        return Ref::truth(false);
    }
    return call.fail(lines::is_num::convert);
}

}  // namespace quenfold::glyphwork
