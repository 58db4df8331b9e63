#include "drevon/input/focus_protection.h"

namespace drevon {

void FocusProtection::awaitSafeShutdown() {}

}  // namespace drevon
