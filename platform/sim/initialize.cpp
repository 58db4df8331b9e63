#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/platform.h"

#include "common/json.h"
#include "platform/sim/clock_control.h"
#include "platform/sim/control_server.h"
#include "platform/sim/panel_state.h"
#include "platform/sim/runtime_init.h"
#include "platform/sim/scenario.h"
#include "platform/sim/world.h"

namespace platform {

namespace {

// How long the end of the program waits for answers on their way to control clients.
constexpr double kAnswerGraceSeconds = 2;

[[noreturn]] void failStartup(const std::string& message) {
  std::fprintf(stderr, "simdesk: %s\n", message.c_str());
  std::exit(70);
}

void loadScenario(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) failStartup("cannot read scenario " + path);
  std::stringstream text;
  text << file.rdbuf();
  // The depth-guarded parser: reading a scenario walks it recursively.
  std::optional<sim::Json> scenario = common::parseJsonValue(text.str());
  if (!scenario) {
    try {
      [[maybe_unused]] const sim::Json parsed = sim::Json::parse(text.str());
    } catch (const sim::Json::parse_error& error) {
      failStartup("scenario " + path + " is not JSON: " + error.what());
    }
    failStartup("scenario " + path + " nests deeper than " + std::to_string(common::kMaxJsonDepth) +
                " levels");
  }
  try {
    sim::World::shared().load(*scenario);
  } catch (const sim::ScenarioError& error) {
    failStartup("scenario " + path + ": " + error.what());
  }
}

}  // namespace

void initialize() {
  sim::initializeRuntime();
  // Held before the program's first timer, so that none comes due before a test's first advance.
  const char* clocks = std::getenv("SIMDESK_CLOCKS");
  if (clocks && *clocks) {
    if (std::string(clocks) != "held") failStartup("SIMDESK_CLOCKS must be \"held\"");
    sim::holdClocks(true);
  }
  const char* scenario = std::getenv("SIMDESK_SCENARIO");
  if (scenario && *scenario) loadScenario(scenario);
  sim::World::shared();  // made here, on the main thread, when no scenario was given
  const char* record = std::getenv("SIMDESK_RECORD");
  if (record && *record) {
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) failStartup(std::string("cannot write the record to ") + record);
    sim::World::shared().mirrorRecord(fd);  // open until the process ends
  }
  const char* control = std::getenv("SIMDESK_CONTROL");
  if (control && *control) {
    try {
      // Serves until the process ends; never destroyed.
      static sim::ControlServer* const server =
          new sim::ControlServer(sim::World::shared(), control);
      // The program may end because of a command (an advance lets its last work finish): that
      // command's answer is still sent, as a desktop outside the program would send it.
      std::atexit([] { server->finishAnswers(kAnswerGraceSeconds); });
      // Registered after it, so it runs first: a user's click whose action ended the program
      // has been made, and its command stops waiting for the main thread to come back.
      std::atexit(sim::releaseMainThreadWaits);
    } catch (const sim::ControlServerError& error) {
      failStartup(error.what());
    }
  }
}

}  // namespace platform
