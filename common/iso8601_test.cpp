#include "common/iso8601.h"

#include <ctime>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Iso8601, FormatsUtcAndTruncatesTowardThePast) {
  struct Case {
    double seconds;
    const char* whole;
    const char* fractional;
  };
  const Case kCases[] = {
      {0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {0.9999, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.999Z"},
      {-0.0001, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999Z"},
      {-0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
      {-86400.25, "1969-12-30T23:59:59Z", "1969-12-30T23:59:59.750Z"},
      {1766084660.123, "2025-12-18T19:04:20Z", "2025-12-18T19:04:20.123Z"},
      {951782400.5, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.500Z"},
      {4107542399.0, "2100-02-28T23:59:59Z", "2100-02-28T23:59:59.000Z"},
      {4107542400.0, "2100-03-01T00:00:00Z", "2100-03-01T00:00:00.000Z"},
      {-62167219200.0, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
      {253402300799.0, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
      // Beyond four-digit years the time is held at the ends; not a number is 1970.
      {1e300, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.999Z"},
      {-std::numeric_limits<double>::infinity(), "0000-01-01T00:00:00Z",
       "0000-01-01T00:00:00.000Z"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z",
       "1970-01-01T00:00:00.000Z"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(iso8601(c.seconds), c.whole) << c.seconds;
    EXPECT_EQ(iso8601WithFractionalSeconds(c.seconds), c.fractional) << c.seconds;
  }
}

TEST(Iso8601, AgreesWithGmtime) {
  std::mt19937_64 random(8601);
  std::uniform_int_distribution<std::int64_t> seconds(-62167219200, 253402300799);
  for (int i = 0; i < 20000; ++i) {
    const std::time_t t = seconds(random);
    std::tm parts{};
    ASSERT_NE(gmtime_r(&t, &parts), nullptr);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &parts);
    if (parts.tm_year + 1900 < 1000) continue;  // strftime does not pad small years
    ASSERT_EQ(iso8601(static_cast<double>(t)), std::string(expected) + "Z");
    ASSERT_EQ(iso8601WithFractionalSeconds(static_cast<double>(t) + 0.25),
              std::string(expected) + ".250Z");
  }
}

}  // namespace
}  // namespace common
