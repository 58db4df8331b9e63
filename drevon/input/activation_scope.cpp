#include "drevon/input/activation_scope.h"

#include "drevon/core/failure.h"
#include "drevon/input/foreground_restoration_authority.h"
#include "drevon/input/human_control_guard.h"

namespace drevon {

class ActivationScope::LoopCompletion {};

std::shared_ptr<ActivationScope> ActivationScope::create(SharedState& /*state*/,
                                                         std::shared_ptr<Session> /*session*/,
                                                         std::int32_t /*victim*/,
                                                         std::shared_ptr<HumanControlGuard> /*human*/,
                                                         std::function<void()> /*validate*/) {
  fail("unsupported", "Activation update bindings are unavailable");
}

ActivationScope::~ActivationScope() = default;
void ActivationScope::arm() {}
bool ActivationScope::settled() { return false; }
bool ActivationScope::isHealthy() { return false; }
bool ActivationScope::hasActiveResources() { return false; }
void ActivationScope::noteEnforcerEvent() {}
bool ActivationScope::repairVictimWindow(bool /*cleanup*/) { return false; }
bool ActivationScope::finish() { return true; }
void ActivationScope::awaitSafeShutdown() {}
std::size_t ActivationScope::registeredCount() { return 0; }

}  // namespace drevon
