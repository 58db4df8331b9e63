#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/program.h"

// A one-shot mode of tamsel run to its end on a scenario: its events, its exit status and the
// desktop's record as the program left it.

namespace tamsel_e2e {

struct Finished {
  std::vector<harness::Json> events;
  int exitStatus = -1;
  harness::Json record;  // every entry the program made

  // The entries of these calls, in order, without "seq".
  std::vector<harness::Json> calls(const std::vector<std::string>& names) const {
    std::vector<harness::Json> found;
    for (harness::Json entry : record) {
      if (std::find(names.begin(), names.end(), entry["call"]) == names.end()) continue;
      entry.erase("seq");
      found.push_back(entry);
    }
    return found;
  }
};

inline Finished runToEnd(const std::vector<std::string>& arguments, const harness::Json& scenario) {
  harness::Program tamsel(harness::ProgramOptions{.binary = "tamsel",
                                                  .arguments = arguments,
                                                  .scenario = scenario,
                                                  .control = false,
                                                  .record = true});
  Finished finished;
  while (std::optional<std::string> line = tamsel.readLine()) {
    finished.events.push_back(
        common::parseJsonDocument(*line).value_or(harness::Json("<unparsable>")));
  }
  const std::optional<int> status = tamsel.waitExit();
  if (status && WIFEXITED(*status)) finished.exitStatus = WEXITSTATUS(*status);
  finished.record = tamsel.recordAtExit();
  EXPECT_EQ(tamsel.stderrText(), "");
  return finished;
}

}  // namespace tamsel_e2e
