#include "drevon/service/session_open.h"

#include "drevon/service/failure.h"

namespace drevon {

common::Json openSession(Service& /*service*/, const common::Json& /*target*/,
                         const std::string& /*owner*/, std::uint64_t /*epoch*/,
                         const std::function<bool()>& /*isCancelled*/) {
  fail("unsupported", "Sessions are not available in this build");
}

}  // namespace drevon
