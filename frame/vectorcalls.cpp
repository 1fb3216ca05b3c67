// The one place that joins the generated table to the binding code: each
// function's vectorcall is instantiated here, from the table's list of bodies.
#include "vectorcalls.hpp"

#include "column.hpp"
#include "vectorcall.hpp"

namespace quenfold::frame {

namespace {

template <typename F, Body<F> body>
constexpr vectorcallfunc vectorcall_of(BodyOf<F, body>) {
    return &vectorcall<F, body>;
}

// A column form's body is the frame's loop over its single function's body.
template <typename C, typename F, Body<F> body, typename Typed>
constexpr vectorcallfunc vectorcall_of(ColumnOf<C, BodyOf<F, body>, Typed>) {
    return &vectorcall<C, &column<C, F, body, Typed>>;
}

template <typename... Bodies>
constexpr std::array<vectorcallfunc, sizeof...(Bodies)> vectorcalls_of(BodyList<Bodies...>) {
    return {vectorcall_of(Bodies{})...};
}

}  // namespace

const std::array<vectorcallfunc, kFunctionCount> function_vectorcalls =
    vectorcalls_of(generated::bodies{});

}  // namespace quenfold::frame
