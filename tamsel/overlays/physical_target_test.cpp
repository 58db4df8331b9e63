#include "tamsel/overlays/physical_target.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using platform::PropertyValue;

PropertyValue window(PropertyValue number, PropertyValue pid, PropertyValue layer, double x,
                     double y, double width, double height) {
  return PropertyValue{
      {"kCGWindowNumber", number},
      {"kCGWindowOwnerPID", pid},
      {"kCGWindowLayer", layer},
      {"kCGWindowBounds", {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}}};
}

TEST(PhysicalTargetTest, TheFrontmostOwnedLayerZeroWindowHoldingThePointIsTheTarget) {
  const std::vector<PropertyValue> list{
      window(90, 500, 25, 0, 0, 1440, 900),  // an overlay above everything
      window(91, 0, 0, 0, 0, 1440, 900),     // no owner
      window(92, -3, 0, 0, 0, 1440, 900),
      [] {
        PropertyValue w = window(93, 600, 0, 0, 0, 1440, 900);
        w.erase("kCGWindowNumber");
        return w;
      }(),
      [] {
        PropertyValue w = window(94, 600, 0, 0, 0, 1440, 900);
        w["kCGWindowBounds"] = "everywhere";
        return w;
      }(),
      [] {
        PropertyValue w = window(95, 600, 0, 0, 0, 1440, 900);
        w.erase("kCGWindowLayer");
        return w;
      }(),
      window(88, 4343, 0, 200, 100, 300, 200),
      window(77, 4242, 0, 100, 50, 1000, 800),
  };
  const struct {
    double x, y;
    PhysicalTarget target;
  } cases[] = {
      {250, 150, {4343, 88}},
      {200, 100, {4343, 88}},  // the minimum edges are inside
      {500, 150, {4242, 77}},  // the maximum edge is outside: the window behind
      {499.5, 299.5, {4343, 88}},
      {150, 60, {4242, 77}},
      {1100, 850, {}},  // outside both
      {50, 20, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowUnderPointer(list, c.x, c.y), c.target) << c.x << "," << c.y;
  }
  EXPECT_EQ(windowUnderPointer(std::nullopt, 250, 150), PhysicalTarget{});
}

}  // namespace
}  // namespace tamsel
