#include "tamsel/overlays/guide_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamsel {
namespace {

using platform::DisplayRect;
using platform::PropertyValue;
using platform::Screen;

constexpr PanelSize kPanel{360, 100};

// The 1440 x 900 primary display with its menu bar.
std::vector<Screen> primaryOnly() {
  Screen screen;
  screen.frame = {0, 0, 1440, 900};
  screen.visibleFrame = {0, 0, 1440, 875};
  return {screen};
}

PropertyValue entry(const char* owner, double x, double y, double width, double height) {
  return PropertyValue{
      {"kCGWindowOwnerName", owner},
      {"kCGWindowLayer", 0},
      {"kCGWindowBounds", {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}}};
}

void expectRect(const DisplayRect& r, double x, double y, double width, double height) {
  EXPECT_DOUBLE_EQ(r.x, x);
  EXPECT_DOUBLE_EQ(r.y, y);
  EXPECT_DOUBLE_EQ(r.width, width);
  EXPECT_DOUBLE_EQ(r.height, height);
}

TEST(GuidePlacementTest, ThePanelIsCentredRightOfTheSidebarAndOverlapsTheBottom) {
  const struct {
    DisplayRect settings;
    double x, y;
  } cases[] = {
      {{100, 300, 800, 600}, 456, 228},    // sidebar 272: 100 + 272 + 264 - 180
      {{100, 300, 500, 600}, 300, 228},    // sidebar 200; the part right of it is narrower
      {{100, 300, 1000, 600}, 560, 228},   // sidebar 280
      {{100, 200, 800, 600}, 456, 128},    // 80 pt above the visible bottom: minY - 72
      {{100, 60, 800, 600}, 456, 8},       // between 16 and 80 pt: 8 above the visible bottom
      {{100, 10, 800, 600}, 456, 2},       // less than 16 pt: minY - 8 wins
      {{-500, 300, 800, 600}, 12, 228},    // kept 12 pt from the screen's left side
      {{1000, 300, 800, 600}, 1068, 228},  // and from its right side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.x + c.settings.y * 1000 + c.settings.width * 1e6);
    expectRect(attachedFrame(c.settings, kPanel, primaryOnly()), c.x, c.y, 360, 100);
  }
  // Without a screen nothing is clamped.
  expectRect(attachedFrame({100, 10, 800, 600}, kPanel, {}), 456, -62, 360, 100);
}

TEST(GuidePlacementTest, TheClampUsesTheScreenTheSettingsWindowIsOn) {
  std::vector<Screen> screens = primaryOnly();
  Screen right;
  right.frame = {1440, 0, 1000, 800};
  right.visibleFrame = {1440, 100, 1000, 675};
  screens.push_back(right);
  // On the right screen the visible bottom is 100: y is raised to 108.
  expectRect(attachedFrame({1500, 150, 800, 600}, kPanel, screens), 1856, 108, 360, 100);
  // A window on no screen is clamped to the main one.
  expectRect(attachedFrame({5000, 300, 800, 600}, kPanel, screens), 1068, 228, 360, 100);
}

TEST(GuidePlacementTest, TheLargestQualifyingSettingsWindowIsFoundInScreenCoordinates) {
  PropertyValue noLayer = entry("System Settings", 10, 20, 700, 500);
  noLayer.erase("kCGWindowLayer");
  PropertyValue raised = entry("System Settings", 0, 0, 1200, 800);
  raised["kCGWindowLayer"] = 3;
  const struct {
    const char* name;
    std::vector<PropertyValue> list;
    std::optional<DisplayRect> frame;
  } cases[] = {
      {"none", {entry("Notes", 100, 50, 1000, 800)}, std::nullopt},
      {"479 wide", {entry("System Settings", 0, 0, 479, 600)}, std::nullopt},
      {"359 high", {entry("System Settings", 0, 0, 800, 359)}, std::nullopt},
      {"480 x 360", {entry("System Settings", 100, 40, 480, 360)}, DisplayRect{100, 500, 480, 360}},
      {"System Preferences",
       {entry("System Preferences", 0, 0, 800, 600)},
       DisplayRect{0, 300, 800, 600}},
      {"a raised layer is ignored, a missing one is 0",
       {raised, noLayer},
       DisplayRect{10, 380, 700, 500}},
      {"equal areas: the frontmost",
       {entry("System Settings", 10, 0, 800, 600), entry("System Settings", 20, 0, 800, 600)},
       DisplayRect{10, 300, 800, 600}},
      {"a larger one further back",
       {entry("System Settings", 10, 0, 700, 500), entry("System Settings", 20, 0, 800, 600)},
       DisplayRect{20, 300, 800, 600}},
      {"a larger one whose edges are past the largest double is passed over",
       {entry("System Settings", 1e308, 1e308, 1e308, 1e308),
        entry("System Settings", 20, 0, 800, 600)},
       DisplayRect{20, 300, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DisplayRect> found = settingsFrameIn(c.list, primaryOnly());
    ASSERT_EQ(found.has_value(), c.frame.has_value());
    if (found) expectRect(*found, c.frame->x, c.frame->y, c.frame->width, c.frame->height);
  }
  EXPECT_FALSE(settingsFrameIn(std::nullopt, primaryOnly()).has_value());
  // Without a screen the window's own bottom is the top of the flip.
  const std::vector<PropertyValue> one{entry("System Settings", 0, 100, 800, 600)};
  expectRect(*settingsFrameIn(one, {}), 0, 0, 800, 600);
}

}  // namespace
}  // namespace tamsel
