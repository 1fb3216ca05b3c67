#include "state.hpp"

#include "module.hpp"

namespace quenfold::frame {

State state;

void forget_state() noexcept {
    state = State{};
    if (module_policy.forget) module_policy.forget();
}

}  // namespace quenfold::frame
