#include "drevon/service/observe.h"

#include "drevon/service/failure.h"

namespace drevon {

common::Json observe(Service& /*service*/, Session& /*session*/, const common::Json& /*request*/) {
  fail("unsupported", "Sessions are not available in this build");
}

}  // namespace drevon
