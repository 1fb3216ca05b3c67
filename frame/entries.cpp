// The one place that joins the generated table to the binding code: each
// function's entry is instantiated here, from the table's list of bodies.
#include "entries.hpp"

#include "entry.hpp"

namespace quenfold::frame {

namespace {

template <typename... Bodies>
constexpr std::array<vectorcallfunc, sizeof...(Bodies)> entries_of(BodyList<Bodies...>) {
    return {&entry<typename Bodies::Function, Bodies::body>...};
}

}  // namespace

const std::array<vectorcallfunc, kFunctionCount> function_entries = entries_of(generated::bodies{});

}  // namespace quenfold::frame
