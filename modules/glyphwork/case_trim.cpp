// Case conversion and trimming: each body is one call of a str method, at the
// statement its function names `method`.
#include "compiler.hpp"
#include "str_method.hpp"

namespace quenfold::glyphwork {

namespace {

template <typename F>
QUENFOLD_ALWAYS_INLINE inline Ref apply(frame::Call<F>& call, StringId method) {
    Ref result = frame::call_str_method(method, call[F::string]);
    return result ? std::move(result) : call.fail(F::method);
}

}  // namespace

Ref to_upper(frame::Call<declared::to_upper>& call) {
    return apply(call, s::upper);
}
Ref to_lower(frame::Call<declared::to_lower>& call) {
    return apply(call, s::lower);
}
Ref trim(frame::Call<declared::trim>& call) {
    return apply(call, s::strip);
}
Ref trim_left(frame::Call<declared::trim_left>& call) {
    return apply(call, s::lstrip);
}
Ref trim_right(frame::Call<declared::trim_right>& call) {
    return apply(call, s::rstrip);
}
Ref trim_copy(frame::Call<declared::trim_copy>& call) {
    return apply(call, s::strip);
}
Ref to_upper_copy(frame::Call<declared::to_upper_copy>& call) {
    return apply(call, s::upper);
}

}  // namespace quenfold::glyphwork
