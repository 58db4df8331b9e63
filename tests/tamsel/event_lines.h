#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/json.h"
#include "tests/harness/program.h"

// The events of a long-running tamsel mode, one line at a time.

namespace tamsel_e2e {

// The next event without its "capturedAt", which every event but "ready" must carry as text;
// {"type":"<none>"} when no line came within the time-out.
inline harness::Json nextEvent(harness::Program& program, double timeout = 10) {
  const std::optional<std::string> line = program.readLine(timeout);
  if (!line) return harness::Json{{"type", "<none>"}};
  harness::Json event =
      common::parseJsonDocument(*line).value_or(harness::Json{{"type", "<unparsable>"}});
  if (event["type"] != "ready") {
    EXPECT_TRUE(event["capturedAt"].is_string()) << event;
    event.erase("capturedAt");
  }
  return event;
}

}  // namespace tamsel_e2e
