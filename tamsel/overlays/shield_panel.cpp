#include "tamsel/overlays/shield_panel.h"

#include <algorithm>
#include <vector>

#include "tamsel/overlays/screen_frame.h"

namespace tamsel {

namespace {

constexpr int kStatusWindowLevel = 25;
constexpr double kPillTopMargin = 10;
constexpr double kPillSideRoom = 24;  // the pill never comes closer than 12 to either side
constexpr double kTextInset = 10;

}  // namespace

std::optional<platform::DisplayRect> cocoaRect(const platform::DisplayRect& r) {
  const std::vector<platform::Screen> all = platform::screens();
  std::optional<platform::Screen> primary;
  for (const platform::Screen& s : all) {
    if (s.frame.x == 0 && s.frame.y == 0) {
      primary = s;
      break;
    }
  }
  if (!primary) primary = platform::mainScreen();
  if (!primary && !all.empty()) primary = all.front();
  const double height = primary ? primary->frame.y + primary->frame.height : r.y + r.height;
  return screenFrame(r, height);
}

ShieldContentView::ShieldContentView(const platform::DisplayRect& frame,
                                     const std::optional<std::string>& label) {
  const double width = frame.width;
  const double height = frame.height;
  const platform::Color accent = platform::controlAccentColor();
  view_.frame = frame;
  view_.layer = platform::ViewLayer{.backgroundColor = accent.withAlpha(0.14),
                                    .cornerRadius = 8,
                                    .borderColor = accent.withAlpha(0.9),
                                    .borderWidth = 2,
                                    .continuousCorners = true};

  platform::View field;
  field.kind = platform::View::Kind::text;
  field.text = label && !label->empty() ? *label : kDefaultShieldLabel;
  field.font = platform::Font{12, platform::FontWeight::semibold};
  field.textColor = platform::Color::white();
  field.lineBreakMode = platform::linebreak::kTruncatingTail;
  const platform::TextSize fitted = platform::labelSizeToFit(field.text, *field.font);

  const double pillHeight = fitted.height + 8;
  const double pillWidth =
      std::min(fitted.width + 2 * kTextInset, std::max(0.0, width - kPillSideRoom));
  platform::View pill;
  pill.frame = {(width - pillWidth) / 2, height - pillHeight - kPillTopMargin, pillWidth,
                pillHeight};
  pill.layer = platform::ViewLayer{.backgroundColor = platform::Color::black().withAlpha(0.75),
                                   .cornerRadius = pillHeight / 2,
                                   .continuousCorners = true};
  field.frame = {kTextInset, (pillHeight - fitted.height) / 2,
                 std::max(0.0, pillWidth - 2 * kTextInset), fitted.height};
  pill.subviews.push_back(std::move(field));
  view_.subviews.push_back(std::move(pill));
}

std::unique_ptr<platform::Panel> buildPanel(const platform::DisplayRect& frame,
                                            const std::optional<std::string>& label) {
  auto panel = std::make_unique<platform::Panel>(
      frame, platform::panelstyle::kBorderless | platform::panelstyle::kNonactivatingPanel, false);
  panel->setFloatingPanel(true);
  panel->setLevel(kStatusWindowLevel);  // above the floating level the line before gave it
  panel->setHidesOnDeactivate(false);
  panel->setOpaque(false);
  panel->setBackgroundColor(platform::Color::clear());
  panel->setHasShadow(false);
  panel->setIgnoresMouseEvents(true);
  panel->setCollectionBehavior(platform::collectionbehavior::kIgnoresCycle |
                               platform::collectionbehavior::kFullScreenAuxiliary);
  panel->setReleasedWhenClosed(false);
  panel->setContentView(ShieldContentView({0, 0, frame.width, frame.height}, label).view());
  return panel;
}

}  // namespace tamsel
