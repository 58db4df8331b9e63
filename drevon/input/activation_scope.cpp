#include "drevon/input/activation_scope.h"

namespace drevon {

void ActivationScope::awaitSafeShutdown() {}

}  // namespace drevon
