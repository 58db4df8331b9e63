#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"
#include "platform/event_monitor.h"
#include "platform/notifications.h"
#include "platform/panel.h"
#include "platform/run_loop.h"
#include "tamsel/capture/ndjson_emitter.h"

// The activation shields: at most 8 click-through panels at a time, each over a rectangle the
// host names under an id of its own. A shield lives 30 s and comes down earlier on a release,
// when the user switches Spaces, when the screen configuration changes and when Escape goes down
// in another application. Every decision is one "shield" event: "engaged", "refused"
// ("shield-limit") or "released" with its reason ("already-gone" when there was no shield).
//
// A shield's expiry belongs to that shield alone: once the id was released and engaged again,
// an expiry still on its way for the earlier shield leaves the new one up and writes nothing.
//
// Thread-safety: main thread only. Not copyable.

namespace tamsel {

class ActivationShieldController {
 public:
  explicit ActivationShieldController(NDJSONEmitter& emitter);
  // Closes the shields and stops watching; work still queued for the controller is dropped.
  ~ActivationShieldController();
  ActivationShieldController(const ActivationShieldController&) = delete;
  ActivationShieldController& operator=(const ActivationShieldController&) = delete;

  // Watches the Space, the screens and Escape in other applications. Once; later calls return.
  void start();
  // Puts a shield up over the host rectangle (top-left origin), or writes why not. An id that is
  // up keeps its frame, label and expiry and is reported "engaged" again. False, with nothing
  // changed or written, when the rectangle has no finite frame on screen: the caller answers.
  bool engage(const std::string& id, const platform::DisplayRect& frame,
              const std::optional<std::string>& label);
  void release(const std::string& id, const std::string& reason);
  // Releases every shield up now with one reason; writes nothing when none is up.
  void releaseAll(const std::string& reason);

 private:
  struct Shield {
    std::unique_ptr<platform::Panel> panel;
    platform::RunLoop::Id expiryTimer = 0;
    std::uint64_t generation = 0;  // tells this shield from a later one under the same id
  };
  // The handle the queued work holds: empty once the controller is gone.
  struct Alive {
    ActivationShieldController* controller;
  };

  // The 30 s of one generation ended.
  void expire(const std::string& id, std::uint64_t generation);
  // Runs the call on the main queue, one hop later, unless the controller is gone by then.
  void later(void (ActivationShieldController::*call)(const std::string&),
             const std::string& argument);
  void emitShield(const std::string& id, const char* state,
                  const std::optional<std::string>& reason);

  NDJSONEmitter& emitter_;
  std::map<std::string, Shield> shields_;
  std::vector<platform::NotificationObserver> observers_;
  std::optional<platform::EventMonitor> escapeMonitor_;
  bool started_ = false;
  std::uint64_t nextGeneration_ = 1;
  std::shared_ptr<Alive> alive_;
};

}  // namespace tamsel
