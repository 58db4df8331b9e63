#include "common/iso8601.h"

#include <cmath>
#include <cstdint>

namespace common {
namespace {

// Times are held to the years a four-digit year can name; a time that is not a number is 1970.
constexpr std::int64_t kFirstSecond = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253402300799;   // 9999-12-31T23:59:59Z

std::int64_t floorClamped(double value, std::int64_t low, std::int64_t high) {
  if (std::isnan(value)) return 0;
  const double floored = std::floor(value);
  if (floored <= static_cast<double>(low)) return low;
  if (floored >= static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(floored);
}

void putDigits(std::string& out, std::int64_t value, int digits) {
  char buffer[4];
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(digits));
}

// "YYYY-MM-DDTHH:MM:SS" of a second since 1970, civil calendar from the day count (proleptic
// Gregorian, eras of 400 years).
std::string dateTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  days += 719468;  // from 1970-01-01 to 0000-03-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  std::string out;
  out.reserve(24);
  putDigits(out, year, 4);
  out.push_back('-');
  putDigits(out, month, 2);
  out.push_back('-');
  putDigits(out, day, 2);
  out.push_back('T');
  putDigits(out, secondOfDay / 3600, 2);
  out.push_back(':');
  putDigits(out, secondOfDay / 60 % 60, 2);
  out.push_back(':');
  putDigits(out, secondOfDay % 60, 2);
  return out;
}

}  // namespace

std::string iso8601(double secondsSince1970) {
  std::string out = dateTime(floorClamped(secondsSince1970, kFirstSecond, kLastSecond));
  out.push_back('Z');
  return out;
}

std::string iso8601WithFractionalSeconds(double secondsSince1970) {
  const std::int64_t milliseconds =
      floorClamped(secondsSince1970 * 1000.0, kFirstSecond * 1000, kLastSecond * 1000 + 999);
  std::int64_t seconds = milliseconds / 1000;
  std::int64_t millisecond = milliseconds % 1000;
  if (millisecond < 0) {
    millisecond += 1000;
    --seconds;
  }
  std::string out = dateTime(seconds);
  out.push_back('.');
  putDigits(out, millisecond, 3);
  out.push_back('Z');
  return out;
}

}  // namespace common
