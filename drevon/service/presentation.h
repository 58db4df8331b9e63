#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"
#include "common/png.h"
#include "platform/accessibility.h"
#include "platform/panel.h"
#include "platform/run_loop.h"

// The session overlay: one floating panel that shows at most one session at a time, the active
// one, with a picture of its window (the last screenshot, then the live preview), the
// application's name and the buttons "Open chat" and "Stop"; and a borderless cursor panel whose
// arrow glides to where agent pointer input lands. Neither panel activates this program. Closing
// the session panel only hides the overlay; the session goes on. The panels are built on first
// use and kept for the life of the overlay.
//
// Thread-safety: main thread only, except setStopCallback(), which main calls before the loop
// runs. Not copyable.

namespace drevon {

class Session;
class SyntheticCursorView;
class WindowPreviewStream;

class Presentation {
 public:
  using StopCallback = std::function<void(const std::shared_ptr<Session>&)>;
  using Emit = std::function<void(const common::Json&)>;

  static constexpr double kGlideDuration = 0.12;  // seconds
  static constexpr double kGlideInterval = 1.0 / 60;

  // emit writes an event line to the host.
  explicit Presentation(Emit emit);
  ~Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // Called with the session whose Stop button the human pressed.
  void setStopCallback(StopCallback callback) { stop_ = std::move(callback); }

  // Shows the session panel for the session, which becomes the active one. image: its latest
  // screenshot; without one a new session's picture is cleared and the same session's stays.
  // Starts the live preview when Screen Recording allows. A cancelled session is not shown.
  // REQUIRES: main thread (aborts elsewhere).
  void show(const std::shared_ptr<Session>& session,
            std::shared_ptr<const common::RgbaImage> image = nullptr);
  // Moves the cursor's tip to the point (global display coordinates, y down): a 0.12 s ease-out
  // glide from where the cursor is, or a jump while it is hidden or motion is reduced. Nothing
  // unless the session is the active one.
  void move(platform::AXPoint point, const std::shared_ptr<Session>& session);
  // Hides both panels and ends the preview when the session is the active one; any other
  // session is ignored.
  void hide(const std::shared_ptr<Session>& session);

  // The session panel's close button: hides the overlay, the session stays open.
  void windowWillClose();
  // "Open chat": asks the host to show the active session's conversation, unless it is
  // cancelled.
  void openChatClicked();
  // "Stop": the stop callback for the active session, then its hide. Nothing without an active
  // session.
  void stopClicked();

  // The session shown, or nullptr.
  const std::shared_ptr<Session>& activeSession() const { return active_; }

 private:
  void buildPreview();
  void buildCursor();
  // The session panel's content: image, label, "Open chat", "Stop".
  void updatePreviewContent();
  void setImage(std::shared_ptr<const common::RgbaImage> image);
  void stopGlide();
  void stopPreviewStream();

  const Emit emit_;
  // Closures on the main loop hold the overlay through this, weakly.
  const std::shared_ptr<Presentation*> self_;
  std::unique_ptr<platform::Panel> preview_;
  // Before cursor_: the panel, which draws with the view, ends first.
  std::unique_ptr<SyntheticCursorView> cursorView_;
  std::unique_ptr<platform::Panel> cursor_;
  std::shared_ptr<const common::RgbaImage> image_;
  std::string label_ = "drevon";
  std::optional<std::string> labelToolTip_;
  std::shared_ptr<Session> active_;
  std::shared_ptr<WindowPreviewStream> previewStream_;
  std::optional<platform::RunLoop::Id> cursorMoveTimer_;
  StopCallback stop_;
};

}  // namespace drevon
