#include "tamsel/capture/capture_feedback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace tamsel {

namespace {

std::optional<platform::DisplayId> displayID(const platform::Screen& screen) {
  const platform::PropertyValue& description = screen.deviceDescription;
  if (!description.is_object()) return std::nullopt;
  auto number = description.find(platform::screen::kScreenNumber);
  if (number == description.end() || !number->is_number()) return std::nullopt;
  if (number->is_number_float()) return static_cast<platform::DisplayId>(number->get<double>());
  return static_cast<platform::DisplayId>(number->get<std::int64_t>());
}

double overlapArea(const platform::DisplayRect& a, const platform::DisplayRect& b) {
  const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return std::max(0.0, width) * std::max(0.0, height);
}

}  // namespace

std::optional<platform::DisplayRect> appKitFrame(const platform::DisplayRect& rect) {
  std::optional<platform::Screen> chosen;
  platform::DisplayRect chosenBounds;
  double chosenArea = 0;
  for (const platform::Screen& screen : platform::screens()) {
    const std::optional<platform::DisplayId> id = displayID(screen);
    if (!id) continue;
    const platform::DisplayRect bounds = platform::displayBounds(*id);
    const double area = overlapArea(rect, bounds);
    if (!chosen || area > chosenArea) {
      chosen = screen;
      chosenBounds = bounds;
      chosenArea = area;
    }
  }
  if (!chosen || !(chosenArea > 0) || !(chosenBounds.width > 0) || !(chosenBounds.height > 0)) {
    return std::nullopt;
  }
  const platform::DisplayRect& frame = chosen->frame;
  const double scaleX = frame.width / chosenBounds.width;
  const double scaleY = frame.height / chosenBounds.height;
  return platform::DisplayRect{
      frame.x + (rect.x - chosenBounds.x) * scaleX,
      frame.y + frame.height - (rect.y + rect.height - chosenBounds.y) * scaleY,
      rect.width * scaleX, rect.height * scaleY};
}

void PictavCaptureFeedback::play(const platform::DisplayRect& rect,
                                 std::function<void()> completion) {
  if (!platform::isMainThread()) {
    std::fputs("PictavCaptureFeedback.play must be called on the main thread\n", stderr);
    std::abort();
  }
  if (platform::accessibilityDisplayShouldReduceMotion()) {
    completion();
    return;
  }
  const std::optional<platform::DisplayRect> frame = appKitFrame(rect);
  if (!frame) {
    completion();
    return;
  }
  if (flashPanel_) flashPanel_->orderOut();

  auto panel =
      std::make_shared<platform::Panel>(*frame, platform::panelstyle::kNonactivatingPanel, false);
  namespace behavior = platform::collectionbehavior;
  panel->setLevel(platform::windowlevel::kScreenSaver);
  panel->setCollectionBehavior(behavior::kCanJoinAllSpaces | behavior::kFullScreenAuxiliary |
                               behavior::kStationary | behavior::kIgnoresCycle);
  panel->setBackgroundColor(platform::Color::clear());
  panel->setOpaque(false);
  panel->setHasShadow(false);
  panel->setHidesOnDeactivate(false);
  panel->setIgnoresMouseEvents(true);
  // Out of every screen capture, this program's own included.
  panel->setSharingType(platform::SharingType::none);
  panel->setAlphaValue(0);

  platform::View content;
  content.frame = platform::DisplayRect{0, 0, frame->width, frame->height};
  content.layer = platform::ViewLayer{platform::Color::white(), 10, true};
  panel->setContentView(content);

  flashPanel_ = panel;
  panel->orderFrontRegardless();

  std::weak_ptr<PictavCaptureFeedback> weakSelf = weak_from_this();
  std::weak_ptr<platform::Panel> weakPanel = panel;
  panel->animateAlphaValue(
      flashPeakOpacity, {flashInDuration, platform::TimingFunction::easeOut},
      [weakSelf, weakPanel, completion] {
        std::shared_ptr<platform::Panel> shown = weakPanel.lock();
        if (!shown) {
          completion();
          return;
        }
        shown->animateAlphaValue(
            0, {flashOutDuration, platform::TimingFunction::easeIn}, [shown, weakSelf, completion] {
              shown->orderOut();
              if (auto self = weakSelf.lock(); self && self->flashPanel_ == shown) {
                self->flashPanel_.reset();
              }
              completion();
            });
      });
}

}  // namespace tamsel
