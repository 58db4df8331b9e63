#include "drevon/service/synthetic_cursor_view.h"

#include <cmath>

#include "platform/clock.h"

namespace drevon {

namespace {

const std::vector<platform::ViewPoint> kArrow{{8, 36}, {10, 10}, {17, 17}, {23, 6},
                                              {28, 9}, {22, 20}, {32, 21}};

}  // namespace

SyntheticCursorView::SyntheticCursorView(platform::Panel& panel)
    : panel_(panel), pulseStart_(platform::wallClockNow()) {}

SyntheticCursorView::~SyntheticCursorView() { stopPulse(); }

platform::View SyntheticCursorView::view() {
  platform::View view;
  view.kind = platform::View::Kind::custom;
  view.frame = kFrame;
  view.flipped = false;
  view.draw = [this] { return draw(); };
  return view;
}

void SyntheticCursorView::startPulse() {
  if (timer_) return;
  pulseStart_ = platform::wallClockNow();
  timer_ = platform::RunLoop::main().addTimer(kPulseInterval, kPulseInterval,
                                              [this] { panel_.setNeedsDisplay(); });
}

void SyntheticCursorView::stopPulse() {
  if (!timer_) return;
  platform::RunLoop::main().removeTimer(*timer_);
  timer_.reset();
}

platform::Drawing SyntheticCursorView::draw() const {
  const double phase =
      platform::accessibilityDisplayShouldReduceMotion()
          ? kReducedMotionPhase
          : std::fmod(platform::wallClockNow() - pulseStart_, kPulsePeriod) / kPulsePeriod;
  const double radius = 5 + 12 * phase;
  const platform::Color orange = platform::Color::systemOrange();

  platform::DrawCommand ring;
  ring.op = platform::DrawCommand::Op::strokeOval;
  ring.rect = {kTip.x - radius, kTip.y - radius, 2 * radius, 2 * radius};
  ring.color = orange.withAlpha((1 - phase) * 0.55);
  ring.lineWidth = 2;

  platform::DrawCommand fill;
  fill.op = platform::DrawCommand::Op::fillPolygon;
  fill.points = kArrow;
  fill.color = orange;

  platform::DrawCommand outline;
  outline.op = platform::DrawCommand::Op::strokePolygon;
  outline.points = kArrow;
  outline.color = platform::Color::white().withAlpha(0.95);
  outline.lineWidth = 1.6;
  outline.lineJoin = platform::LineJoin::round;

  return {ring, fill, outline};
}

}  // namespace drevon
