#include "tamsel/overlays/shield_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/world/world.h"

// This binary never initializes the platform, so its first thread, which runs the tests, is the
// main thread.

namespace tamsel {
namespace {

using platform::sim::Json;

Json display(int id, double x, double y, double width, double height) {
  return Json{{"id", id}, {"bounds", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

void expectRect(const platform::DisplayRect& r, double x, double y, double width, double height) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, width);
  EXPECT_EQ(r.height, height);
}

TEST(ShieldPanelTest, HostRectanglesAreFlippedAboutThePrimaryDisplay) {
  // A second display above the primary one and a third to its left, listed before it.
  platform::sim::World::shared().load(
      Json{{"displays",
            {display(2, -1920, 0, 1920, 1080), display(1, 0, 0, 1440, 900),
             display(3, 0, -1080, 1920, 1080)}}});
  expectRect(cocoaRect({100, 50, 300, 200}).value(), 100, 650, 300, 200);
  expectRect(cocoaRect({100, -1000, 300, 200}).value(), 100, 1700, 300, 200);
  expectRect(cocoaRect({-1800, 10, 100, 100}).value(), -1800, 790, 100, 100);

  // Without any screen the rectangle keeps its height and lands at y 0.
  platform::sim::World::shared().load(Json{{"displays", Json::array()}});
  expectRect(cocoaRect({100, 50, 300, 200}).value(), 100, 0, 300, 200);
}

// The pill of a content view and its one text field.
struct Pill {
  platform::View pill;
  platform::View text;
};

Pill pillOf(const platform::View& content) {
  EXPECT_EQ(content.subviews.size(), 1u);
  const platform::View& pill = content.subviews.at(0);
  EXPECT_EQ(pill.subviews.size(), 1u);
  return {pill, pill.subviews.at(0)};
}

TEST(ShieldPanelTest, TheContentIsTintedOutlinedAndLabelledInAPillBelowTheTopEdge) {
  platform::sim::World::shared().load(Json{{"system", {{"accentColor", "#ff8000"}}}});
  const platform::Color accent{1, 128.0 / 255, 0, 1};
  const ShieldContentView shield({0, 0, 300, 200}, "Hi");
  const platform::View& view = shield.view();
  ASSERT_TRUE(view.layer);
  EXPECT_EQ(view.layer->backgroundColor, accent.withAlpha(0.14));
  EXPECT_EQ(view.layer->borderColor, accent.withAlpha(0.9));
  EXPECT_EQ(view.layer->borderWidth, 2);
  EXPECT_EQ(view.layer->cornerRadius, 8);
  EXPECT_TRUE(view.layer->continuousCorners);

  // "Hi" in the 12-point font is 16 x 16: the pill 36 x 24, 10 below the top (y upwards).
  const Pill pill = pillOf(view);
  expectRect(pill.pill.frame, 132, 166, 36, 24);
  ASSERT_TRUE(pill.pill.layer);
  EXPECT_EQ(pill.pill.layer->backgroundColor, (platform::Color{0, 0, 0, 0.75}));
  EXPECT_EQ(pill.pill.layer->cornerRadius, 12);
  EXPECT_TRUE(pill.pill.layer->continuousCorners);
  EXPECT_EQ(pill.text.text, "Hi");
  expectRect(pill.text.frame, 10, 4, 16, 16);
  EXPECT_EQ(pill.text.font, (platform::Font{12, platform::FontWeight::semibold}));
  EXPECT_EQ(pill.text.textColor, decltype(pill.text.textColor)(platform::Color::white()));
  EXPECT_EQ(pill.text.lineBreakMode, platform::linebreak::kTruncatingTail);
}

TEST(ShieldPanelTest, TheLabelIsKeptAsGivenAndThePillNeverOutgrowsTheShield) {
  platform::sim::World::shared().load(Json::object());
  const struct {
    double width;
    std::optional<std::string> label;
    std::string text;
    double pillWidth;
    double textWidth;
  } cases[] = {
      {300, std::nullopt, kDefaultShieldLabel, 198, 178},
      {300, "", kDefaultShieldLabel, 198, 178},
      {300, "  two  spaces ", "  two  spaces ", 108, 88},
      {100, "a label far longer than the shield", "a label far longer than the shield", 76, 56},
      {24, "Hi", "Hi", 0, 0},
      {10, "Hi", "Hi", 0, 0},
  };
  for (const auto& c : cases) {
    const Pill pill = pillOf(ShieldContentView({0, 0, c.width, 200}, c.label).view());
    EXPECT_EQ(pill.text.text, c.text) << c.width;
    EXPECT_EQ(pill.pill.frame.width, c.pillWidth) << c.text;
    EXPECT_EQ(pill.pill.frame.x, (c.width - c.pillWidth) / 2) << c.text;
    EXPECT_EQ(pill.text.frame.width, c.textWidth) << c.text;
  }
}

}  // namespace
}  // namespace tamsel
