// The command line end to end: every refusal is one "error" event and exit status 64; a mode
// this build does not have is one "helper_failed" event and status 1.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/harness/program.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

struct Outcome {
  std::vector<std::string> lines;
  std::optional<int> status;
};

Outcome run(const std::vector<std::string>& arguments) {
  harness::Program tamsel(
      harness::ProgramOptions{.binary = "tamsel", .arguments = arguments, .control = false});
  Outcome result;
  while (std::optional<std::string> line = tamsel.readLine()) result.lines.push_back(*line);
  result.status = tamsel.waitExit();
  EXPECT_EQ(tamsel.stderrText(), "");
  return result;
}

void expectOneError(const Outcome& run, const std::string& code, const std::string& message,
                    int exitStatus) {
  ASSERT_EQ(run.lines.size(), 1u) << message;
  const std::optional<Json> event = common::parseJsonDocument(run.lines[0]);
  ASSERT_TRUE(event.has_value()) << run.lines[0];
  std::vector<std::string> keys;
  for (const auto& item : event->items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"capturedAt", "code", "message", "type"}));
  EXPECT_EQ((*event)["type"], "error");
  EXPECT_EQ((*event)["code"], code);
  EXPECT_EQ((*event)["message"], message);
  EXPECT_TRUE(std::regex_match((*event)["capturedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << (*event)["capturedAt"];
  ASSERT_TRUE(run.status.has_value());
  EXPECT_TRUE(WIFEXITED(*run.status)) << *run.status;
  EXPECT_EQ(WEXITSTATUS(*run.status), exitStatus) << message;
}

TEST(CommandLineTest, RefusedCommandLinesEndWithOneErrorAndStatus64) {
  const struct {
    std::vector<std::string> arguments;
    const char* code;
    const char* message;
  } cases[] = {
      {{},
       "invalid_arguments",
       "Expected --check-permissions, --request-permissions, --prepare-permission-setup, "
       "--release-held-input, --watch, --permission-guide, --computer-frames, --escape-monitor, "
       "--shield, --audio-level, or --list-audio-inputs."},
      {{"--watch", "--watch"}, "invalid_arguments", "Choose exactly one helper mode."},
      {{"--watch", "--bogus", "--shield"}, "invalid_arguments", "Unknown argument: --bogus"},
      {{"--output-dir"}, "invalid_arguments", "--output-dir requires a path."},
      {{"--pane", "--check-permissions"},
       "invalid_arguments",
       "Guide metadata is only used by the permission guide."},
      {{"--request-permissions"},
       "permission_setup_bundle_unavailable",
       "Move this app to Applications and reopen it before granting access."},
      {{"--shield", "--output-dir", ""},
       "invalid_arguments",
       "The activation shield does not accept watch arguments."},
      {{"--watch", "--permission", "screenRecording", "--output-dir", "/tmp/o"},
       "invalid_arguments",
       "--watch does not accept permission selectors."},
      {{"--computer-frames", "--window-id", "7", "--out", "/tmp/s", "--pid", "0"},
       "invalid_arguments",
       "--pid requires a process identifier."},
      {{"--audio-level", "--input-device", "X"},
       "invalid_arguments",
       "--input-device is only used with --audio-level --source microphone."},
      {{"--shield", "/a/\"b\"\n"}, "invalid_arguments", "Unknown argument: /a/\"b\"\n"},
  };
  for (const auto& c : cases) expectOneError(run(c.arguments), c.code, c.message, 64);

  // "/" is escaped on the line, and the line feed of the argument stays inside the string.
  const Outcome escaped = run({"--shield", "/a/\"b\"\n"});
  ASSERT_EQ(escaped.lines.size(), 1u);
  EXPECT_NE(escaped.lines[0].find(R"("message":"Unknown argument: \/a\/\"b\"\n")"),
            std::string::npos)
      << escaped.lines[0];
}

}  // namespace
}  // namespace tamsel_e2e
