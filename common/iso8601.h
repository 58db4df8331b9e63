#pragma once

#include <string>

// ISO 8601 internet date-times in UTC ("2026-12-18T19:04:20Z", "2026-12-18T19:04:20.123Z").
// Thread-safety: pure.

namespace common {

// The date (seconds since 1970 UTC) without fractional seconds (truncated toward the past).
std::string iso8601(double secondsSince1970);

// The date with three fractional digits (milliseconds, truncated toward the past).
std::string iso8601WithFractionalSeconds(double secondsSince1970);

}  // namespace common
