#include "drevon/service/presentation.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/service/synthetic_cursor_view.h"
#include "drevon/service/window_preview_stream.h"
#include "platform/clock.h"
#include "platform/displays.h"
#include "platform/permissions.h"
#include "platform/platform.h"
#include "platform/workspace.h"

namespace drevon {

namespace {

constexpr platform::DisplayRect kPreviewRect{40, 80, 320, 240};
constexpr platform::DisplayRect kImageFrame{10, 45, 300, 185};
constexpr platform::DisplayRect kLabelFrame{10, 12, 125, 25};
constexpr platform::DisplayRect kOpenChatFrame{140, 10, 90, 28};
constexpr platform::DisplayRect kStopFrame{235, 10, 75, 28};

platform::View button(const char* title, platform::DisplayRect frame, platform::Block action) {
  platform::View view;
  view.kind = platform::View::Kind::button;
  view.frame = frame;
  view.text = title;
  view.action = std::move(action);
  return view;
}

}  // namespace

Presentation::Presentation(Emit emit)
    : emit_(std::move(emit)), self_(std::make_shared<Presentation*>(this)) {}

Presentation::~Presentation() {
  stopGlide();
  stopPreviewStream();
}

void Presentation::show(const std::shared_ptr<Session>& session,
                        std::shared_ptr<const common::RgbaImage> image) {
  if (!platform::isMainThread()) std::abort();  // a caller that skipped the main queue
  if (session->isCancelled()) return;
  const bool same = active_ && active_->id() == session->id();
  if (!same) stopPreviewStream();
  active_ = session;
  if (!preview_) buildPreview();

  const Target& target = session->target();
  const std::optional<platform::RunningApplication> app = platform::runningApplication(target.pid);
  const std::optional<std::string> name = app ? app->localizedName() : std::nullopt;
  label_ = clipped(name ? name : std::optional<std::string>(target.bundle));
  labelToolTip_ = target.bundle;
  if (image || !same) image_ = std::move(image);
  updatePreviewContent();
  preview_->orderFrontRegardless();

  if (!previewStream_ && platform::screenCaptureAccessPreflight()) {
    std::weak_ptr<Presentation*> overlay = self_;
    try {
      previewStream_ = std::make_shared<WindowPreviewStream>(
          session, [overlay, id = session->id()](std::shared_ptr<const common::RgbaImage> frame) {
            const std::shared_ptr<Presentation*> self = overlay.lock();
            if (!self) return;
            Presentation& presentation = **self;
            if (presentation.active_ && presentation.active_->id() == id) {
              presentation.setImage(std::move(frame));
            }
          });
    } catch (const std::system_error&) {
      // No thread for its frames: the overlay keeps its still image, and the next show tries again.
      return;
    }
    previewStream_->start();
  }
}

void Presentation::move(platform::AXPoint point, const std::shared_ptr<Session>& session) {
  if (!active_ || active_->id() != session->id()) return;
  if (!cursor_) buildCursor();
  const std::vector<platform::Screen> screens = platform::screens();
  const double height =
      screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
  stopGlide();
  const platform::ViewPoint to{point.x - SyntheticCursorView::kTip.x,
                               height - point.y - SyntheticCursorView::kTip.y};
  if (!cursor_->isVisible() || platform::accessibilityDisplayShouldReduceMotion()) {
    cursor_->setFrameOrigin(to.x, to.y);
  } else {
    const double start = platform::wallClockNow();
    const platform::DisplayRect frame = cursor_->frame();
    const platform::ViewPoint from{frame.x, frame.y};
    std::weak_ptr<Presentation*> overlay = self_;
    cursorMoveTimer_ = platform::RunLoop::main().addTimer(
        kGlideInterval, kGlideInterval, [overlay, start, from, to] {
          const std::shared_ptr<Presentation*> self = overlay.lock();
          if (!self || !(*self)->cursor_) return;
          Presentation& presentation = **self;
          const double t = std::min((platform::wallClockNow() - start) / kGlideDuration, 1.0);
          const double e = 1 - (1 - t) * (1 - t) * (1 - t);
          presentation.cursor_->setFrameOrigin(from.x + (to.x - from.x) * e,
                                               from.y + (to.y - from.y) * e);
          if (t >= 1) presentation.stopGlide();
        });
  }
  cursorView_->startPulse();
  cursor_->orderFrontRegardless();
}

void Presentation::hide(const std::shared_ptr<Session>& session) {
  if (!active_ || active_->id() != session->id()) return;
  stopPreviewStream();
  if (preview_) preview_->orderOut();
  if (cursor_) cursor_->orderOut();
  stopGlide();
  if (cursorView_) cursorView_->stopPulse();
  active_.reset();
}

void Presentation::windowWillClose() {
  if (active_) hide(active_);
}

void Presentation::openChatClicked() {
  if (!active_ || active_->isCancelled()) return;
  emit_(common::Json{{"event", {{"type", "show-thread"}, {"sessionId", active_->id()}}}});
}

void Presentation::stopClicked() {
  if (!active_) return;
  const std::shared_ptr<Session> session = active_;
  if (stop_) stop_(session);
  hide(session);
}

void Presentation::buildPreview() {
  preview_ = std::make_unique<platform::Panel>(kPreviewRect,
                                               platform::panelstyle::kTitled |
                                                   platform::panelstyle::kClosable |
                                                   platform::panelstyle::kNonactivatingPanel,
                                               false);
  preview_->setTitle("Drevon");
  preview_->setLevel(platform::windowlevel::kFloating);
  preview_->setHidesOnDeactivate(false);
  preview_->setReleasedWhenClosed(false);
  std::weak_ptr<Presentation*> overlay = self_;
  preview_->setDelegate({.shouldClose = nullptr, .willClose = [overlay] {
                           if (const auto self = overlay.lock()) (*self)->windowWillClose();
                         }});
  preview_->setCollectionBehavior(platform::collectionbehavior::kCanJoinAllSpaces |
                                  platform::collectionbehavior::kFullScreenAuxiliary);
}

void Presentation::buildCursor() {
  cursor_ = std::make_unique<platform::Panel>(SyntheticCursorView::kFrame,
                                              platform::panelstyle::kNonactivatingPanel, false);
  cursor_->setBackgroundColor(platform::Color::clear());
  cursor_->setOpaque(false);
  cursor_->setHasShadow(false);
  cursor_->setIgnoresMouseEvents(true);
  cursor_->setLevel(platform::windowlevel::kFloating);
  cursor_->setHidesOnDeactivate(false);
  cursorView_ = std::make_unique<SyntheticCursorView>(*cursor_);
  platform::View content;
  content.frame = SyntheticCursorView::kFrame;
  content.subviews.push_back(cursorView_->view());
  cursor_->setContentView(std::move(content));
}

void Presentation::updatePreviewContent() {
  platform::View image;
  image.kind = platform::View::Kind::image;
  image.frame = kImageFrame;
  image.imageScaling = platform::imagescaling::kProportionallyUpOrDown;
  if (image_) {
    image.imageWidth = image_->width;
    image.imageHeight = image_->height;
  }

  platform::View label;
  label.kind = platform::View::Kind::text;
  label.frame = kLabelFrame;
  label.lineBreakMode = platform::linebreak::kTruncatingMiddle;
  label.text = label_;
  label.toolTip = labelToolTip_;

  std::weak_ptr<Presentation*> overlay = self_;
  platform::View content;
  content.frame = {0, 0, kPreviewRect.width, kPreviewRect.height};
  content.subviews = {std::move(image), std::move(label),
                      button("Open chat", kOpenChatFrame,
                             [overlay] {
                               if (const auto self = overlay.lock()) (*self)->openChatClicked();
                             }),
                      button("Stop", kStopFrame, [overlay] {
                        if (const auto self = overlay.lock()) (*self)->stopClicked();
                      })};
  preview_->setContentView(std::move(content));
}

void Presentation::setImage(std::shared_ptr<const common::RgbaImage> image) {
  image_ = std::move(image);
  if (preview_) updatePreviewContent();
}

void Presentation::stopGlide() {
  if (!cursorMoveTimer_) return;
  platform::RunLoop::main().removeTimer(*cursorMoveTimer_);
  cursorMoveTimer_.reset();
}

void Presentation::stopPreviewStream() {
  if (!previewStream_) return;
  previewStream_->stop();
  previewStream_.reset();
}

}  // namespace drevon
