#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "common/png.h"

// The session overlay: one floating panel that shows at most one session at a time, the active
// one, with its preview and its "Stop" button. The panels themselves come with the overlay work;
// until then the overlay keeps only which session is active, and its Stop button is
// stopClicked().
//
// Thread-safety: main thread only, except setStopCallback(), which main calls before the loop
// runs.

namespace drevon {

class Session;

class Presentation {
 public:
  using StopCallback = std::function<void(const std::shared_ptr<Session>&)>;

  Presentation() = default;
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // Called with the session whose Stop button the human pressed.
  void setStopCallback(StopCallback callback) { onStop_ = std::move(callback); }

  // Makes the session the active one; image is its first preview frame when there is one. A
  // cancelled session is not shown.
  void show(const std::shared_ptr<Session>& session,
            std::shared_ptr<const common::RgbaImage> image = nullptr);
  // Hides the overlay when the session is the active one; any other session is ignored.
  void hide(const std::shared_ptr<Session>& session);
  // The Stop button: the stop callback for the active session, then its hide. Nothing without
  // an active session.
  void stopClicked();

  // The session shown, or nullptr.
  const std::shared_ptr<Session>& activeSession() const { return active_; }

 private:
  StopCallback onStop_;
  std::shared_ptr<Session> active_;
};

}  // namespace drevon
