#include "drevon/input/element_action_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace drevon {
namespace {

TEST(ElementActionGeometryTest, ActsAtTheCentreOfTheVisiblePart) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect window{100, 50, 1000, 800};
  struct Case {
    std::string name;
    Rect element;
    std::vector<Rect> scrollAreas;
    std::optional<Point> point;
  } cases[] = {
      {"inside the window", {140, 120, 600, 24}, {}, Point{440, 132}},
      {"the window itself", window, {}, Point{600, 450}},
      {"past the window's right edge", {1000, 100, 200, 100}, {}, Point{1050, 150}},
      {"partly scrolled out of its area",
       {200, 300, 100, 100},
       {{100, 350, 400, 400}},
       Point{250, 375}},
      {"inside two nested areas",
       {200, 300, 100, 100},
       {{220, 0, 1000, 1000}, {0, 0, 240, 1000}},
       Point{230, 350}},
      {"wholly outside the window", {1200, 100, 50, 50}, {}, std::nullopt},
      {"touching the window along an edge", {1100, 100, 50, 50}, {}, std::nullopt},
      {"scrolled out of its area", {200, 300, 100, 100}, {{100, 500, 400, 100}}, std::nullopt},
      {"outside the second area only",
       {200, 300, 100, 100},
       {{0, 0, 1000, 1000}, {600, 0, 9, 9}},
       std::nullopt},
      {"an element without width", {200, 300, 0, 100}, {}, std::nullopt},
      {"an element with a negative height", {200, 300, 10, -5}, {}, std::nullopt},
      {"an infinite element", {200, 300, inf, 100}, {}, std::nullopt},
      {"an element at no place", {nan, 300, 10, 10}, {}, std::nullopt},
      {"an unusable scroll area", {200, 300, 100, 100}, {{0, 0, 0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ElementActionGeometry::point(c.element, window, c.scrollAreas), c.point);
  }
  EXPECT_EQ(ElementActionGeometry::point({200, 300, 10, 10}, {0, 0, inf, 10}, {}), std::nullopt);
}

}  // namespace
}  // namespace drevon
