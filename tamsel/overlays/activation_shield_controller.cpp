#include "tamsel/overlays/activation_shield_controller.h"

#include <utility>

#include "platform/queue.h"
#include "tamsel/capture/timestamp.h"
#include "tamsel/overlays/shield_panel.h"

namespace tamsel {

namespace {

constexpr std::size_t shieldLimit = 8;
constexpr double shieldTTL = 30.0;
constexpr std::int64_t kEscapeKeyCode = 53;

}  // namespace

ActivationShieldController::ActivationShieldController(NDJSONEmitter& emitter)
    : emitter_(emitter), alive_(std::make_shared<Alive>(Alive{this})) {}

ActivationShieldController::~ActivationShieldController() {
  alive_.reset();
  for (const platform::NotificationObserver observer : observers_) {
    platform::removeObserver(observer);
  }
  if (escapeMonitor_) platform::removeMonitor(*escapeMonitor_);
  for (auto& [id, shield] : shields_) platform::RunLoop::main().removeTimer(shield.expiryTimer);
}

void ActivationShieldController::later(void (ActivationShieldController::*call)(const std::string&),
                                       const std::string& argument) {
  std::weak_ptr<Alive> weak = alive_;
  platform::mainQueue().async([weak, call, argument] {
    if (const std::shared_ptr<Alive> alive = weak.lock()) (alive->controller->*call)(argument);
  });
}

void ActivationShieldController::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<Alive> weak = alive_;
  const auto releaseAllLater = [weak](const char* reason) {
    return [weak, reason] {
      if (const std::shared_ptr<Alive> alive = weak.lock()) {
        alive->controller->later(&ActivationShieldController::releaseAll, reason);
      }
    };
  };
  observers_.push_back(platform::addObserver(platform::NotificationCenter::workspace,
                                             platform::notification::kActiveSpaceDidChange,
                                             releaseAllLater("space-changed")));
  observers_.push_back(
      platform::addObserver(platform::NotificationCenter::defaultCenter,
                            platform::notification::kApplicationDidChangeScreenParameters,
                            releaseAllLater("display-changed")));
  // Auto-repeats and every modifier count: the user wants the shields gone.
  escapeMonitor_ = platform::addGlobalMonitorForEvents(
      platform::eventMaskBit(platform::EventType::keyDown),
      [escape = releaseAllLater("operator-escape")](const platform::Event& event) {
        if (event.integerValueField(platform::EventField::keyboardEventKeycode) == kEscapeKeyCode) {
          escape();
        }
      });
}

bool ActivationShieldController::engage(const std::string& id, const platform::DisplayRect& frame,
                                        const std::optional<std::string>& label) {
  const std::optional<platform::DisplayRect> rect = cocoaRect(frame);
  if (!rect) return false;
  if (shields_.contains(id)) {
    emitShield(id, "engaged", std::nullopt);
    return true;
  }
  if (shields_.size() >= shieldLimit) {
    emitShield(id, "refused", "shield-limit");
    return true;
  }
  Shield shield;
  shield.panel = buildPanel(*rect, label);
  shield.generation = nextGeneration_++;
  std::weak_ptr<Alive> weak = alive_;
  shield.expiryTimer =
      platform::RunLoop::main().addTimer(shieldTTL, 0, [weak, id, generation = shield.generation] {
        platform::mainQueue().async([weak, id, generation] {
          if (const std::shared_ptr<Alive> alive = weak.lock()) {
            alive->controller->expire(id, generation);
          }
        });
      });
  platform::Panel& panel = *shield.panel;
  shields_.emplace(id, std::move(shield));
  panel.orderFrontRegardless();
  emitShield(id, "engaged", std::nullopt);
  return true;
}

void ActivationShieldController::expire(const std::string& id, std::uint64_t generation) {
  const auto it = shields_.find(id);
  // A later shield under the same id has a life of its own.
  if (it != shields_.end() && it->second.generation != generation) return;
  release(id, "ttl-expired");
}

void ActivationShieldController::release(const std::string& id, const std::string& reason) {
  const auto it = shields_.find(id);
  if (it == shields_.end()) {
    emitShield(id, "released", "already-gone");
    return;
  }
  Shield shield = std::move(it->second);
  shields_.erase(it);
  platform::RunLoop::main().removeTimer(shield.expiryTimer);
  shield.panel->orderOut();
  shield.panel.reset();  // closes it
  emitShield(id, "released", reason);
}

void ActivationShieldController::releaseAll(const std::string& reason) {
  std::vector<std::string> ids;
  for (const auto& entry : shields_) ids.push_back(entry.first);
  for (const std::string& id : ids) release(id, reason);
}

void ActivationShieldController::emitShield(const std::string& id, const char* state,
                                            const std::optional<std::string>& reason) {
  Json event{{"type", "shield"}, {"id", id}, {"state", state}, {"capturedAt", pictavTimestamp()}};
  if (reason) event["reason"] = *reason;
  emitter_.emit(event);
}

}  // namespace tamsel
