// Whether a text reads as a number, as float() would.
#include "float_parse.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

// The handled exception (sys.exc_info()) is never touched: a text that is not a number raises
// nothing here, and every exception that is pending on failure (TypeError for None,
// MemoryError) propagates.
Ref is_num(frame::Call<declared::is_num>& call) {
    const int number = frame::is_float_text(call[declared::is_num::string]);
    if (number < 0) return call.fail(declared::is_num::convert);
    return Ref::truth(number != 0);
}

frame::Read typed_is_num(const char* p, const char* q, bool* out) {
    return frame::test_ascii_float(p, q, out);
}

}  // namespace quenfold::glyphwork
