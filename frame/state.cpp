#include "state.hpp"

namespace quenfold::frame {

State state;

}  // namespace quenfold::frame
