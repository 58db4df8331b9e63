#include "drevon/input/perform.h"

#include "drevon/core/failure.h"

namespace drevon {

common::Json perform(SharedState& /*state*/, Session& /*session*/, const common::Json& /*action*/) {
  fail("unsupported", "Actions are not available in this build");
}

}  // namespace drevon
