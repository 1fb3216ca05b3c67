// Whether a text reads as a number, as float() would.
#include "float_parse.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

// The handled exception (sys.exc_info()) is never touched: a text that is not a number raises
// nothing here, and every exception that is pending on failure (TypeError for None,
// MemoryError) propagates.
Ref is_num(frame::Call<lines::is_num>& call) {
    double value;
    const frame::FloatResult result =
        frame::parse_float(call[lines::is_num::string], &value, frame::NotANumber::result);
    if (result == frame::FloatResult::error) return call.fail(lines::is_num::convert);
    return Ref::truth(result == frame::FloatResult::number);
}

}  // namespace quenfold::glyphwork
