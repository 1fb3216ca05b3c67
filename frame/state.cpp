#include "state.hpp"

#include <memory>
#include <type_traits>

namespace quenfold::frame {

State state;

// Ending the state and making it anew forgets every object it holds, whatever
// its members, and releases none: a Kept releases nothing when it goes, and
// the compiler holds every member of the state to that.
static_assert(std::is_trivially_destructible_v<State>,
              "forget_state() relies on no member of the state releasing anything");

void forget_state() noexcept {
    void (*forget_module_objects)() = state.forget_module_objects;  // goes with the state
    std::destroy_at(&state);
    std::construct_at(&state);
    if (forget_module_objects) forget_module_objects();
}

}  // namespace quenfold::frame
