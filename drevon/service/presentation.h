#pragma once

#include <functional>
#include <memory>
#include <utility>

// The session overlay: one floating panel per shown session with its preview and its "Stop"
// button. The panels themselves come with the overlay work; until then showing and hiding do
// nothing and the Stop button never fires.
//
// Thread-safety: main thread only, except setStopCallback(), which main calls before the loop runs.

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

  // Shows the overlay for the session; image is its first preview frame when there is one.
  void show(const std::shared_ptr<Session>& /*session*/, const void* /*image*/ = nullptr) {}
  void hide(const std::shared_ptr<Session>& /*session*/) {}

 private:
  StopCallback onStop_;
};

}  // namespace drevon
