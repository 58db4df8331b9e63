#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/sim/runtime/runtime_test_support.h"
#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"

// vocalen's lines spelled out byte for byte, independently of its writer (compact, keys sorted,
// "/" plain), and the runs, files and asset stores its suites share. Texts given here must need no
// escaping.

namespace vocalen_e2e {

using harness::Json;

inline std::string errorLine(std::string_view code, std::string_view message) {
  std::string line = "{\"code\":\"";
  line += code;
  line += "\",\"message\":\"";
  line += message;
  line += "\",\"type\":\"error\"}";
  return line;
}

inline std::string quotedOrNull(std::optional<std::string_view> text) {
  return text ? "\"" + std::string(*text) + "\"" : "null";
}

inline std::string statusLine(std::optional<std::string_view> api, bool assetsInstalled,
                              std::string_view authorization, bool available,
                              std::string_view locale, bool localeSupported, std::string_view os) {
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "{\"api\":" + quotedOrNull(api) + ",\"assetsInstalled\":" + flag(assetsInstalled) +
         ",\"authorization\":\"" + std::string(authorization) +
         "\",\"available\":" + flag(available) + ",\"locale\":\"" + std::string(locale) +
         "\",\"localeSupported\":" + flag(localeSupported) + ",\"os\":\"" + std::string(os) +
         "\",\"type\":\"status\"}";
}

inline std::string resultLine(std::string_view api, std::string_view locale,
                              std::string_view text) {
  return "{\"api\":\"" + std::string(api) + "\",\"locale\":\"" + std::string(locale) +
         "\",\"text\":\"" + std::string(text) + "\",\"type\":\"result\"}";
}

inline const std::string kCancelled = errorLine("cancelled", "The request was cancelled.");

// The committed recording of the sentence "the weather is nice today", made once with
// `flite -voice rms -t "the weather is nice today" -o weather.wav` (16 kHz mono).
inline std::string weatherRecording() {
  return std::string(std::getenv("KIV_SOURCE_DIR")) + "/tests/vocalen/fixtures/weather.wav";
}

using harness::TemporaryDirectory;

// A 16-bit mono PCM WAV file of the samples.
inline void writeWav(const std::string& path, const std::vector<std::int16_t>& samples,
                     std::uint32_t rate = 16000) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Options for a run of vocalen on a scenario (the built-in default without one) with its own
// asset store.
inline harness::ProgramOptions vocalen(std::vector<std::string> arguments,
                                       std::optional<Json> scenario, const std::string& assets,
                                       bool control = false) {
  harness::ProgramOptions options;
  options.binary = "vocalen";
  options.arguments = std::move(arguments);
  options.scenario = std::move(scenario);
  options.environment["SIMDESK_SPEECH_ASSETS"] = assets;
  options.control = control;
  return options;
}

struct Finished {
  std::vector<std::string> lines;
  std::optional<int> exitStatus;  // absent when it did not exit normally
  std::string standardError;
};

// Every line the program writes until its output ends, then how it ended.
inline Finished readToEnd(harness::Program& program, double timeoutSeconds = 30) {
  Finished finished;
  while (std::optional<std::string> line = program.readLine(timeoutSeconds)) {
    finished.lines.push_back(*line);
  }
  const std::optional<int> status = program.waitExit(timeoutSeconds);
  if (status && WIFEXITED(*status)) finished.exitStatus = WEXITSTATUS(*status);
  finished.standardError = program.stderrText();
  return finished;
}

// One whole run without a control socket.
inline Finished run(std::vector<std::string> arguments, std::optional<Json> scenario = {},
                    const std::string& assets = "/nonexistent/kiv-assets") {
  harness::Program program(vocalen(std::move(arguments), std::move(scenario), assets));
  return readToEnd(program);
}

// Advances the clocks in steps until a line comes, and returns it.
inline std::optional<std::string> advanceUntilLine(harness::Program& program, double step) {
  std::optional<std::string> line;
  for (int i = 0; i < 100 && !line; ++i) {
    // A run that has ended wrote its line before it went: there is no clock left to move.
    if (program.waitExit(0)) return program.readLine(1);
    if (!program.advanceUnlessEnded(step)) return program.readLine(1);
    line = program.readLine(0.5);
  }
  return line;
}

// SIGTERM once the run has its source for it: made after the work has started, a SIGTERM before
// it would still kill the run.
inline void terminate(harness::Program& program) {
  ASSERT_TRUE(platform::sim::runtime::testing::eventually(
      [&] {
        const Json sources = program.dump()["self"]["signalSources"];
        return std::find(sources.begin(), sources.end(), Json(SIGTERM)) != sources.end();
      },
      10))
      << "no SIGTERM source";
  program.sendSignal(SIGTERM);
}

// SIGTERM to a run whose work will not end by itself: the one "cancelled" line comes two seconds
// after it, then the run ends with status 1.
inline void expectCancelledAfterTermination(harness::Program& program) {
  terminate(program);
  if (testing::Test::HasFatalFailure()) return;
  // Whenever the handler ran, its line is not due before two seconds after it (the real time
  // that also passes leaves a second of slack). The handler runs on a global queue and records
  // nothing, so only a short wait can show the line is not early; that the one line of the run
  // is this one shows no time limit wrote first, since the first line ends the process.
  program.advance(1);
  EXPECT_TRUE(program.expectNoLine(0.2));
  EXPECT_EQ(advanceUntilLine(program, 0.5), kCancelled);
  const Finished rest = readToEnd(program);
  EXPECT_TRUE(rest.lines.empty());
  EXPECT_EQ(rest.exitStatus, 1);
}

inline Json onSystem(std::string_view version) {
  return Json{{"system", {{"osVersion", version}}}};
}

// The analyzer's system, with a model download that takes no time to speak of.
inline Json quickDownload() {
  Json scenario = onSystem("26.0");
  scenario["speech"] = {{"downloadBytesPerSecond", 1e12}};
  return scenario;
}

// Installs the analyzer's model into the store (quickly: nothing to watch here).
inline void installModel(const std::string& assets) {
  const Finished finished = run({"install-assets", "--locale", "en_US"}, quickDownload(), assets);
  ASSERT_EQ(finished.exitStatus, 0) << ::testing::PrintToString(finished.lines);
}

}  // namespace vocalen_e2e
