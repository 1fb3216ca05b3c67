#include "state.hpp"

namespace quenfold::frame {

State state;

void forget_state() {
    state = State{};
}

}  // namespace quenfold::frame
