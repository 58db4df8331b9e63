#include "tamsel/overlays/escape_physical_classifier.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsel {
namespace {

using C = EscapePhysicalClassifier;

TEST(EscapePhysicalClassifierTest, OnlyTheWatchedTypesFromTheHardwareWhileArmedArePhysical) {
  const struct {
    const char* name;
    std::uint32_t type;
    std::int64_t pid, state, userData;
    bool armed;
    bool physical;
  } cases[] = {
      {"key down", 10, 0, 1, 0, true, true},
      {"flags changed", 12, 0, 1, 0, true, true},
      {"left mouse down", 1, 0, 1, 0, true, true},
      {"right mouse down", 3, 0, 1, 0, true, true},
      {"other mouse down", 25, 0, 1, 0, true, true},
      {"scroll", 22, 0, 1, 0, true, true},
      {"disarmed", 10, 0, 1, 0, false, false},
      {"key up", 11, 0, 1, 0, true, false},
      {"left mouse up", 2, 0, 1, 0, true, false},
      {"mouse moved", 5, 0, 1, 0, true, false},
      {"tap disabled", 0xFFFFFFFE, 0, 1, 0, true, false},
      {"posted by a program", 10, 4242, 1, 0, true, false},
      {"tagged by a program", 10, 0, 1, 7, true, false},
      {"negative user data", 10, 0, 1, -1, true, false},
      {"the combined session state", 10, 0, 0, 0, true, false},
      {"a private source state", 1, 0, -1, 0, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(C::isPhysicalInput(c.type, c.pid, c.state, c.userData, c.armed), c.physical)
        << c.name;
    // Escape is never physical where the input is not.
    if (!c.physical) {
      EXPECT_FALSE(C::isPhysicalEscape(c.type, 53, 0, c.pid, c.state, c.userData, c.armed))
          << c.name;
    }
  }
}

TEST(EscapePhysicalClassifierTest, EscapeIsABareKeyDownOfKey53) {
  const struct {
    const char* name;
    std::uint32_t type;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool escape;
  } cases[] = {
      {"alone", 10, 53, 0, true},
      {"non-coalesced bit", 10, 53, 0x100, true},
      {"caps lock", 10, 53, 0x10000, true},
      {"function", 10, 53, 0x800000, true},
      {"numeric pad", 10, 53, 0x200000, true},
      {"device bits only", 10, 53, 0x20 | 0x2, true},
      {"shift", 10, 53, 0x20000, false},
      {"control", 10, 53, 0x40000, false},
      {"option", 10, 53, 0x80000, false},
      {"command", 10, 53, 0x100000, false},
      {"another key", 10, 52, 0, false},
      {"key 53 as a flags change", 12, 53, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(C::isPhysicalEscape(c.type, c.keyCode, c.flags, 0, 1, 0, true), c.escape) << c.name;
  }
}

}  // namespace
}  // namespace tamsel
