#include "drevon/input/perform.h"

#include "drevon/service/failure.h"

namespace drevon {

common::Json perform(Service& /*service*/, Session& /*session*/, const common::Json& /*action*/) {
  fail("unsupported", "Actions are not available in this build");
}

}  // namespace drevon
