#include "state.hpp"

namespace quenfold::frame {

State state;

void forget_state() noexcept {
    state = State{};
}

}  // namespace quenfold::frame
