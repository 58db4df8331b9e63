// Arbitrary times (the input's bytes as doubles) through the ISO 8601 writers: the text is a
// well-formed UTC date-time of the clamped time, the date and time fields name the second the
// time falls in (truncated toward the past), the fractional form agrees with the whole-second
// form, and a later time never writes an earlier text.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/iso8601.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr double kFirst = -62167219200.0;  // 0000-01-01T00:00:00Z
constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z

int number(const std::string& text, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    fuzz::require(text[i] >= '0' && text[i] <= '9', "a digit");
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The second since 1970 that the text names.
std::int64_t secondOf(const std::string& text) {
  fuzz::require(text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
                    text[13] == ':' && text[16] == ':' && text.back() == 'Z',
                "the shape of a date-time");
  using namespace std::chrono;
  const year_month_day date{year(number(text, 0, 4)), month(number(text, 5, 2)),
                            day(number(text, 8, 2))};
  fuzz::require(date.ok(), "a calendar date");
  const int hour = number(text, 11, 2);
  const int minute = number(text, 14, 2);
  const int second = number(text, 17, 2);
  fuzz::require(hour < 24 && minute < 60 && second < 60, "a time of day");
  return sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

// The second the time falls in, within the years the writers can name.
std::int64_t expectedSecond(double time) {
  if (std::isnan(time)) return 0;
  return static_cast<std::int64_t>(std::floor(std::fmin(std::fmax(time, kFirst), kLast)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double times[2] = {0, 0};
  std::memcpy(times, data, std::min(size, sizeof times));
  for (double time : times) {
    const std::string whole = common::iso8601(time);
    const std::string fractional = common::iso8601WithFractionalSeconds(time);
    fuzz::require(whole.size() == 20 && fractional.size() == 24 && fractional[19] == '.',
                  "the lengths of the two forms");
    fuzz::require(secondOf(whole) == expectedSecond(time), "the second the time falls in");
    fuzz::require(fractional.substr(0, 19) == whole.substr(0, 19),
                  "both forms name the same second");
    number(fractional, 20, 3);
  }
  if (times[0] <= times[1]) {
    fuzz::require(common::iso8601(times[0]) <= common::iso8601(times[1]) &&
                      common::iso8601WithFractionalSeconds(times[0]) <=
                          common::iso8601WithFractionalSeconds(times[1]),
                  "a later time never writes an earlier text");
  }
  return 0;
}
