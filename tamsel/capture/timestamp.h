#pragma once

#include <string>

namespace tamsel {

// The current wall-clock time as an ISO 8601 internet date-time in UTC with milliseconds,
// e.g. "2026-12-17T11:26:50.123Z": the text of every "capturedAt". Any thread.
std::string pictavTimestamp();

}  // namespace tamsel
