#include "tamsel/overlays/grant_coach.h"

#include <cmath>
#include <utility>

#include "platform/permissions.h"
#include "platform/queue.h"
#include "platform/window_list.h"
#include "tamsel/overlays/guide_placement.h"

namespace tamsel {

namespace {

using platform::SemanticColor;
using platform::View;

constexpr PanelSize kPanelSize{360, 100};
constexpr double kGrantInterval = 0.4;
constexpr double kFollowInterval = 1.0;
constexpr std::uint16_t kEscapeKeyCode = 53;

View symbolImage(platform::DisplayRect frame, const char* symbol, SemanticColor tint) {
  View image = symbolImageView(symbol, tint);
  image.frame = frame;
  return image;
}

std::optional<platform::DisplayRect> settingsCocoaFrame() {
  namespace keys = platform::windowlist;
  return settingsFrameIn(
      platform::copyWindowInfo(keys::kOnScreenOnly | keys::kExcludeDesktopElements,
                               keys::kNullWindow),
      platform::screens());
}

}  // namespace

GrantCoach::GrantCoach(std::string appName, std::string appPath, std::string pane)
    : appName_(std::move(appName)), appPath_(std::move(appPath)), pane_(std::move(pane)) {}

GrantCoach::~GrantCoach() {
  if (grantTimer_) platform::RunLoop::main().removeTimer(*grantTimer_);
  if (followTimer_) platform::RunLoop::main().removeTimer(*followTimer_);
  removeEscapeMonitor();
}

std::string GrantCoach::paneTitle() const {
  if (pane_ == "accessibility") return "Accessibility";
  if (pane_ == "input-monitoring") return "Input Monitoring";
  return "Screen Recording";
}

std::string GrantCoach::headline() const { return "Drop " + appName_ + " on the list above."; }

std::string GrantCoach::tileToolTip() const {
  return "Drag " + appName_ + " onto the " + paneTitle() + " list";
}

void GrantCoach::present(std::function<void()> onGranted, std::function<void()> onDismissed) {
  onGranted_ = std::move(onGranted);
  onDismissed_ = std::move(onDismissed);
  if (!panel_) build();
  isPresented_ = true;
  settingsOpen_ = false;
  lastFollow_.reset();
  installEscapeMonitor();
  follow();
  // The first grant check comes one interval after presentation, not at once.
  grantTimer_ = repeating(kGrantInterval, &GrantCoach::checkGranted);
  followTimer_ = repeating(kFollowInterval, &GrantCoach::follow);
}

platform::RunLoop::Id GrantCoach::repeating(double interval, void (GrantCoach::*step)()) {
  return platform::RunLoop::main().addTimer(interval, interval, [weak = weak_from_this(), step] {
    platform::mainQueue().async([weak, step] {
      if (const std::shared_ptr<GrantCoach> coach = weak.lock()) ((*coach).*step)();
    });
  });
}

void GrantCoach::dismissFromEscape() {
  if (!isPresented_) return;
  dismiss();
  if (onDismissed_) onDismissed_();
}

void GrantCoach::closeGuide() { dismissFromEscape(); }

void GrantCoach::build() {
  panel_ = std::make_unique<platform::Panel>(
      platform::DisplayRect{0, 0, kPanelSize.width, kPanelSize.height},
      platform::panelstyle::kBorderless | platform::panelstyle::kNonactivatingPanel, false);
  panel_->setFloatingPanel(true);
  panel_->setLevel(platform::windowlevel::kStatus);
  panel_->setHidesOnDeactivate(false);
  panel_->setOpaque(false);
  panel_->setBackgroundColor(platform::Color::clear());
  panel_->setHasShadow(true);
  panel_->setCollectionBehavior(platform::collectionbehavior::kCanJoinAllSpaces |
                                platform::collectionbehavior::kFullScreenAuxiliary |
                                platform::collectionbehavior::kStationary);
  panel_->setMovableByWindowBackground(true);
  // The tile asks for the content view again whenever it hides or shows.
  tile_ = std::make_unique<AppDragView>(platform::DisplayRect{16, 16, 328, 36}, appName_, appPath_,
                                        tileToolTip(),
                                        [this] { panel_->setContentView(contentView()); });
  panel_->setContentView(contentView());
}

View GrantCoach::contentView() {
  View content;
  content.frame = {0, 0, kPanelSize.width, kPanelSize.height};
  content.layer = platform::ViewLayer{};
  content.layer->cornerRadius = 12;
  content.layer->continuousCorners = true;
  content.layer->borderWidth = 0.5;
  content.layer->borderColor = platform::resolvedColor(SemanticColor::separator);
  content.layer->backgroundColor = platform::resolvedColor(SemanticColor::windowBackground);

  View arrow = symbolImage({16, 64, 20, 20}, "arrow.up", SemanticColor::controlAccent);
  View label;
  label.kind = View::Kind::text;
  label.frame = {44, 64, 272, 20};
  label.text = headline();
  label.font = platform::Font{13, platform::FontWeight::medium};
  label.textColor = SemanticColor::label;
  label.lineBreakMode = platform::linebreak::kTruncatingTail;
  View close = symbolImage({324, 64, 20, 20}, "xmark", SemanticColor::secondaryLabel);
  close.kind = View::Kind::button;
  close.bordered = false;
  close.refusesFirstResponder = true;
  close.toolTip = "Close permission guide";
  close.accessibilityLabel = "Close permission guide";
  close.action = [weak = weak_from_this()] {
    if (const std::shared_ptr<GrantCoach> coach = weak.lock()) coach->closeGuide();
  };
  content.subviews = {std::move(arrow), std::move(label), std::move(close), tile_->view()};
  return content;
}

void GrantCoach::installEscapeMonitor() {
  if (escapeMonitor_) return;
  escapeMonitor_ =
      platform::addLocalKeyDownMonitor([weak = weak_from_this()](const platform::KeyDownEvent& e) {
        if (weak.expired() || e.keyCode != kEscapeKeyCode) return true;
        platform::mainQueue().async([weak] {
          if (const std::shared_ptr<GrantCoach> coach = weak.lock()) coach->dismissFromEscape();
        });
        return false;
      });
}

void GrantCoach::removeEscapeMonitor() {
  if (!escapeMonitor_) return;
  platform::removeLocalMonitor(*escapeMonitor_);
  escapeMonitor_.reset();
}

void GrantCoach::checkGranted() {
  const bool granted = pane_ == "accessibility"      ? platform::accessibilityTrusted()
                       : pane_ == "input-monitoring" ? platform::listenEventAccessPreflight()
                                                     : platform::screenCaptureAccessPreflight();
  if (!granted) return;
  if (onGranted_) onGranted_();
  dismiss();
}

void GrantCoach::follow() {
  if (!isPresented_ || !panel_) return;
  const std::optional<platform::DisplayRect> settings = settingsCocoaFrame();
  if (!settings) {
    if (settingsOpen_) {
      settingsOpen_ = false;
      panel_->orderOut();
    }
    return;
  }
  const platform::DisplayRect current = panel_->frame();
  const platform::DisplayRect target =
      attachedFrame(*settings, PanelSize{current.width, current.height}, platform::screens());
  if (!settingsOpen_) {
    settingsOpen_ = true;
    panel_->orderFrontRegardless();
  }
  const auto midX = [](const platform::DisplayRect& r) { return r.x + r.width / 2; };
  const auto midY = [](const platform::DisplayRect& r) { return r.y + r.height / 2; };
  if (lastFollow_ && std::abs(midX(target) - midX(*lastFollow_)) < 3 &&
      std::abs(midY(target) - midY(*lastFollow_)) < 3) {
    return;
  }
  lastFollow_ = target;
  panel_->setFrame(target);
  panel_->setNeedsDisplay();
}

void GrantCoach::dismiss() {
  if (!isPresented_) return;
  isPresented_ = false;
  settingsOpen_ = false;
  if (grantTimer_) platform::RunLoop::main().removeTimer(*grantTimer_);
  grantTimer_.reset();
  if (followTimer_) platform::RunLoop::main().removeTimer(*followTimer_);
  followTimer_.reset();
  removeEscapeMonitor();
  panel_->orderOut();
}

}  // namespace tamsel
