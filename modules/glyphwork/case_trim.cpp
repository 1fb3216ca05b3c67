// Case conversion and trimming: each body is one call of a str method.
#include "str_method.hpp"

namespace quenfold::glyphwork {

namespace {

[[gnu::always_inline]] inline Ref apply(frame::Call& call, StringId method, int line) {
    Ref result = frame::call_str_method(method, call[0]);
    return result ? std::move(result) : call.fail(line);
}

}  // namespace

Ref to_upper(frame::Call& call) noexcept {
    return apply(call, s::upper, 5);
}
Ref to_lower(frame::Call& call) noexcept {
    return apply(call, s::lower, 7);
}
Ref trim(frame::Call& call) noexcept {
    return apply(call, s::strip, 9);
}
Ref trim_left(frame::Call& call) noexcept {
    return apply(call, s::lstrip, 11);
}
Ref trim_right(frame::Call& call) noexcept {
    return apply(call, s::rstrip, 13);
}
Ref trim_copy(frame::Call& call) noexcept {
    return apply(call, s::strip, 15);
}
Ref to_upper_copy(frame::Call& call) noexcept {
    return apply(call, s::upper, 84);
}

}  // namespace quenfold::glyphwork
