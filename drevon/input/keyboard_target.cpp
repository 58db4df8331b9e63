#include "drevon/input/keyboard_target.h"

namespace drevon {

void requireKeyboardTarget(SharedState& /*state*/, const std::shared_ptr<Session>& /*session*/,
                           const platform::AXElement& /*element*/, bool /*typing*/, bool /*revoke*/,
                           bool /*preflight*/) {}

}  // namespace drevon
