// The one place that joins the generated table to the binding code: each
// function's entry is instantiated here, from the table's list of bodies.
#include "entries.hpp"

#include "column.hpp"
#include "entry.hpp"

namespace quenfold::frame {

namespace {

template <typename F, Body<F> body>
constexpr vectorcallfunc entry_of(BodyOf<F, body>) {
    return &entry<F, body>;
}

// A column form's body is the frame's loop over its single function's body.
template <typename C, typename F, Body<F> body, typename Typed>
constexpr vectorcallfunc entry_of(ColumnOf<C, BodyOf<F, body>, Typed>) {
    return &entry<C, &column<C, F, body, Typed>>;
}

template <typename... Bodies>
constexpr std::array<vectorcallfunc, sizeof...(Bodies)> entries_of(BodyList<Bodies...>) {
    return {entry_of(Bodies{})...};
}

}  // namespace

const std::array<vectorcallfunc, kFunctionCount> function_entries = entries_of(generated::bodies{});

}  // namespace quenfold::frame
