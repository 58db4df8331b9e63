#include "drevon/input/local_input_scope.h"

#include <utility>

#include "drevon/core/failure.h"
#include "drevon/input/activation_scope.h"
#include "drevon/input/human_control_guard.h"
#include "platform/clock.h"

namespace drevon {

void validateHumanControl(SharedState& /*state*/, HumanControlGuard& /*human*/,
                          const std::shared_ptr<Session>& /*session*/, bool /*allowCancelled*/,
                          bool /*allowSeedTransition*/,
                          const ForegroundRestorationAuthority* /*activation*/) {}

LocalInputScope::LocalInputScope(SharedState& state, std::shared_ptr<Session> session,
                                 const Window& window, std::shared_ptr<HumanControlGuard> human)
    : state_(state),
      session_(std::move(session)),
      targetWindow_(window),
      human_(std::move(human)),
      deadline_(platform::wallClockNow() + 12) {}

LocalInputScope::~LocalInputScope() = default;
void LocalInputScope::check(bool /*allowSeedTransition*/) {}
void LocalInputScope::begin() {}
bool LocalInputScope::finish() { return true; }

}  // namespace drevon
