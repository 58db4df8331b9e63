// Audio-level and audio-input-list modes end to end: the simulated desktop plays generated
// signals on its devices and as the system's output; the levels the program writes are checked
// against figures computed here from the signals.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

constexpr double kSystemFloor = -60;
constexpr double kMicrophoneFloor = -50;

// The level of a signal of the given RMS against a floor, to three decimals.
double expectedLevel(double rms, double floor) {
  if (rms <= 0) return 0;
  const double level = std::clamp((20 * std::log10(rms) - floor) / -floor, 0.0, 1.0);
  return std::round(level * 1000) / 1000;
}

Json sine(double amplitude) { return Json{{"sine", amplitude}}; }
Json constant(double value) { return Json{{"constant", value}}; }

// A microphone (id 73, the default input), a speaker and the system's output.
Json scenario(const Json& microphoneSignal, const Json& systemOutput, Json extra = Json::object()) {
  Json audio{{"devices", Json::array({Json{{"id", 73},
                                           {"uid", "BuiltInMicrophoneDevice"},
                                           {"name", "MacBook Pro Microphone"},
                                           {"transport", "bltn"},
                                           {"inputChannels", 1},
                                           {"signal", microphoneSignal}},
                                      Json{{"id", 80},
                                           {"uid", "BuiltInSpeakerDevice"},
                                           {"name", "MacBook Pro Speakers"},
                                           {"inputChannels", 0},
                                           {"outputChannels", 2}}})},
             {"defaultInput", 73},
             {"systemOutput", systemOutput}};
  for (auto& [key, value] : extra.items()) audio[key] = value;
  return Json{{"audio", audio}};
}

// The record entries of the calls with these names, in order, once the program has ended.
std::vector<Json> calls(harness::Program& program, const std::vector<std::string>& names) {
  std::vector<Json> result;
  for (const Json& e : program.recordAtExit()) {
    if (std::find(names.begin(), names.end(), e.value("call", "")) != names.end()) {
      result.push_back(e);
    }
  }
  return result;
}

harness::ProgramOptions tamsel(std::vector<std::string> arguments, const Json& s,
                               bool record = false, bool control = true) {
  harness::ProgramOptions options;
  options.binary = "tamsel";
  options.arguments = std::move(arguments);
  options.scenario = s;
  options.control = control;
  options.record = record;
  return options;
}

Json event(harness::Program& program, double timeout = 10) {
  const std::optional<std::string> line = program.readLine(timeout);
  if (!line) return Json{{"type", "<none>"}};
  return common::parseJsonDocument(*line).value_or(Json{{"type", "<unparsable>"}});
}

// The levels of the next n events, which must all be "audio-level" events of exactly two keys.
std::vector<double> levels(harness::Program& program, int n) {
  std::vector<double> result;
  for (int i = 0; i < n; ++i) {
    const Json e = event(program);
    EXPECT_EQ(e["type"], "audio-level") << e;
    EXPECT_EQ(e.size(), 2u) << e;
    if (e["type"] != "audio-level") break;
    result.push_back(e["level"].get<double>());
  }
  return result;
}

// The next n levels that are not 0. The sources' buffers and the meter's ticks run on timers of
// their own: on a loaded machine a tick can come before any new buffer (or two ticks together),
// and such a tick writes 0. Those are passed over; a level that is not the figure is not.
std::vector<double> soundLevels(harness::Program& program, int n) {
  std::vector<double> result;
  int zeros = 0;
  while (static_cast<int>(result.size()) < n && zeros <= n) {
    const std::vector<double> next = levels(program, 1);
    if (next.empty()) break;
    if (next[0] == 0) {
      ++zeros;
    } else {
      result.push_back(next[0]);
    }
  }
  return result;
}

// Levels until the figure comes (a tick or two may mix what was heard before a change with what
// is heard after it); then n more, which must all be the figure.
void expectLevelSettlesAt(harness::Program& program, double want, int n = 3) {
  for (int i = 0; i < 3 && soundLevels(program, 1) != std::vector<double>{want}; ++i) {
  }
  EXPECT_EQ(soundLevels(program, n), std::vector<double>(n, want));
}

void expectReady(harness::Program& program) {
  const Json ready = event(program);
  ASSERT_EQ(ready, (Json{{"type", "ready"}}));
}

void expectExit(harness::Program& program, int code) {
  const std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), code);
}

// The one "error" event and status 64 of a failed start; nothing else is written.
void expectStartFailure(harness::Program& program, const std::string& code,
                        const std::string& message) {
  const Json error = event(program);
  EXPECT_EQ(error["type"], "error") << error;
  EXPECT_EQ(error["code"], code) << error;
  EXPECT_EQ(error["message"], message) << error;
  EXPECT_FALSE(error.contains("id"));
  EXPECT_FALSE(program.readLine(5).has_value());
  expectExit(program, 64);
}

TEST(AudioLevelTest, EachSourceWritesTheLevelOfItsSignal) {
  const struct {
    const char* name;
    Json signal;
    double rms;
  } signals[] = {
      {"full-scale sine", sine(1), 1 / std::sqrt(2.0)},
      {"constant 0.1", constant(0.1), 0.1},
      {"constant 0.01", constant(0.01), 0.01},
  };
  for (const auto& s : signals) {
    {
      SCOPED_TRACE(std::string("system audio, ") + s.name);
      harness::Program program(
          tamsel({"--audio-level", "--source", "system"}, scenario("silence", s.signal)));
      expectReady(program);
      const double want = expectedLevel(s.rms, kSystemFloor);
      EXPECT_EQ(soundLevels(program, 5), std::vector<double>(5, want));
    }
    for (const bool chosen : {false, true}) {
      SCOPED_TRACE(std::string(chosen ? "chosen microphone, " : "default microphone, ") + s.name);
      std::vector<std::string> arguments{"--audio-level", "--source", "microphone"};
      if (chosen) arguments.insert(arguments.end(), {"--input-device", "BuiltInMicrophoneDevice"});
      harness::Program program(tamsel(arguments, scenario(s.signal, "silence")));
      expectReady(program);
      const double want = expectedLevel(s.rms, kMicrophoneFloor);
      EXPECT_EQ(soundLevels(program, 5), std::vector<double>(5, want));
    }
  }
}

TEST(AudioLevelTest, BothSourcesWriteTheLouderLevel) {
  // The system's full-scale sine is 0.95 against its floor, the microphone's 0.1 is 0.6 against
  // its own.
  harness::Program program(tamsel({"--audio-level", "--source", "microphone", "--source", "system"},
                                  scenario(constant(0.1), sine(1))));
  expectReady(program);
  EXPECT_EQ(soundLevels(program, 5),
            std::vector<double>(5, expectedLevel(1 / std::sqrt(2.0), kSystemFloor)));
  // The system falls silent: the microphone's level is now the louder one.
  ASSERT_EQ(program.control({{"op", "set"}, {"path", "/audio/systemOutput"}, {"value", "silence"}}),
            (Json{{"ok", true}}));
  expectLevelSettlesAt(program, expectedLevel(0.1, kMicrophoneFloor));
}

TEST(AudioLevelTest, SilenceWritesOneZeroUntilSoundReturns) {
  for (const char* source : {"system", "microphone"}) {
    SCOPED_TRACE(source);
    harness::Program program(
        tamsel({"--audio-level", "--source", source}, scenario("silence", "silence")));
    expectReady(program);
    EXPECT_EQ(event(program), (Json{{"type", "audio-level"}, {"level", 0}}));
    EXPECT_TRUE(program.expectNoLine(0.3));
    const std::string path =
        std::string(source) == "system" ? "/audio/systemOutput" : "/audio/devices/73/signal";
    const auto play = [&](const Json& signal) {
      ASSERT_EQ(program.control({{"op", "set"}, {"path", path}, {"value", signal}}),
                (Json{{"ok", true}}));
    };
    // Below the floor counts as silence too.
    play(constant(std::string(source) == "system" ? 0.0005 : 0.002));
    EXPECT_TRUE(program.expectNoLine(0.3));
    if (std::string(source) == "system") {
      // Just above the floor: a level under 0.0005 is written as 0 on every tick.
      play(constant(0.001002));
      EXPECT_EQ(levels(program, 3), std::vector<double>(3, 0));
    }
    play(constant(0.1));
    const double floor = std::string(source) == "system" ? kSystemFloor : kMicrophoneFloor;
    expectLevelSettlesAt(program, expectedLevel(0.1, floor));
  }
}

TEST(AudioLevelTest, MultichannelInputCountsEveryChannel) {
  // A WAV whose left channel is 0.5 and right channel 0: RMS over both is 0.5 / sqrt(2).
  harness::TemporaryDirectory directory;
  const std::string wav = directory.path() + "/stereo.wav";
  {
    std::ofstream out(wav, std::ios::binary);
    const std::uint32_t frames = 4800;
    const std::uint32_t dataBytes = frames * 2 * 4;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
      const float left = 0.5f;
      const float right = 0;
      out.write(reinterpret_cast<const char*>(&left), 4);
      out.write(reinterpret_cast<const char*>(&right), 4);
    }
  }
  Json s = scenario(Json{{"file", wav}}, "silence");
  s["audio"]["devices"][0]["inputChannels"] = 2;
  harness::Program program(tamsel({"--audio-level", "--source", "microphone"}, s));
  expectReady(program);
  // Each channel of a buffer is added on its own, so a tick that comes between the two takes the
  // left channel of a buffer without its right one, and its level leans to one side; every other
  // tick shows both channels. Counting the left one alone would show the level of 0.5 at every
  // tick.
  const std::vector<double> heard = soundLevels(program, 10);
  const double both = expectedLevel(0.5 / std::sqrt(2.0), kMicrophoneFloor);
  EXPECT_GE(std::count(heard.begin(), heard.end(), both), 3) << ::testing::PrintToString(heard);
}

TEST(AudioLevelTest, SigtermStopsTheSourcesAndEndsWithNoFurtherLine) {
  harness::Program program(tamsel({"--audio-level", "--source", "system", "--source", "microphone",
                                   "--input-device", "BuiltInMicrophoneDevice"},
                                  scenario(constant(0.1), constant(0.1)), true));
  expectReady(program);
  levels(program, 2);
  program.sendSignal(SIGTERM);
  expectExit(program, 0);
  // Level events may have been on their way; nothing else, and no "error".
  while (std::optional<std::string> line = program.readLine(1)) {
    EXPECT_EQ(common::parseJsonDocument(*line).value_or(Json::object())["type"], "audio-level");
  }
  std::vector<std::string> teardown;
  for (const Json& e :
       calls(program, {"AudioDeviceStop", "AudioDeviceDestroyIOProcID",
                       "AudioHardwareDestroyAggregateDevice", "AudioHardwareDestroyProcessTap"})) {
    EXPECT_EQ(e["status"], 0) << e;
    teardown.push_back(e["call"].get<std::string>() + " " + e.value("device", Json(0)).dump());
  }
  const std::vector<Json> made = calls(program, {"AudioHardwareCreateAggregateDevice"});
  ASSERT_EQ(made.size(), 1u);
  const std::string aggregate = made[0]["device"].dump();
  EXPECT_EQ(teardown, (std::vector<std::string>{
                          "AudioDeviceStop " + aggregate, "AudioDeviceDestroyIOProcID " + aggregate,
                          "AudioHardwareDestroyAggregateDevice " + aggregate,
                          "AudioHardwareDestroyProcessTap 0", "AudioDeviceStop 73",
                          "AudioDeviceDestroyIOProcID 73"}));
  EXPECT_EQ(program.stderrText(), "");
}

// A host that has stopped reading holds the meter's write, and the emitter's lock with it; the
// ends that write no line do not wait for it.
TEST(AudioLevelTest, AHostThatStoppedReadingHoldsUpNeitherSigtermNorTheParentGoing) {
  for (const bool parentGoes : {false, true}) {
    SCOPED_TRACE(parentGoes ? "parent gone" : "SIGTERM");
    harness::ProgramOptions options =
        tamsel({"--audio-level", "--source", "system"}, scenario(constant(0.1), constant(0.1)));
    options.ownParent = parentGoes;
    harness::Program program(options);
    expectReady(program);
    program.stallStdout();
    ASSERT_TRUE(program.waitForBlockedStdoutWrite()) << "no level on its way";
    if (parentGoes) {
      program.endParent();
    } else {
      program.sendSignal(SIGTERM);
    }
    expectExit(program, 0);
  }
}

TEST(AudioLevelTest, TheSystemTapIsPrivateUnmutedAndItsDeviceHasOnlyTheTap) {
  harness::Program program(
      tamsel({"--audio-level", "--source", "system"}, scenario("silence", constant(0.1))));
  expectReady(program);
  const Json audio = program.dump()["audio"];
  ASSERT_EQ(audio["processTaps"].size(), 1u);
  const Json tap = audio["processTaps"][0];
  EXPECT_EQ(tap["name"], "Kiv audio level");
  EXPECT_EQ(tap["private"], true);
  EXPECT_EQ(tap["muteBehavior"], 0);
  ASSERT_EQ(audio["aggregateDevices"].size(), 1u);
  const Json description = audio["aggregateDevices"][0]["description"];
  const std::string uid = description["uid"];
  EXPECT_TRUE(uid.starts_with("kiv-audio-level-")) << uid;
  EXPECT_EQ(uid.size(), std::string("kiv-audio-level-").size() + 36);
  EXPECT_EQ(description,
            (Json{{"name", "Kiv audio level"},
                  {"uid", uid},
                  {"private", true},
                  {"stacked", false},
                  {"tapautostart", true},
                  {"taps", Json::array({Json{{"uid", tap["uuid"]}, {"drift", true}}})}}));
  const auto created = program.waitForLog(
      [](const Json& e) { return e["call"] == "AudioHardwareCreateProcessTap"; });
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)["excludedProcesses"], Json::array());
  EXPECT_EQ((*created)["stereoMixdown"], true);
}

TEST(AudioLevelTest, AHardwareStepThatFailsIsReportedWithItsStatusAndUndone) {
  const struct {
    const char* call;
    std::int32_t status;
    const char* action;
    std::vector<std::string> undone;  // the teardown calls after the failure, in order
  } cases[] = {
      {"AudioHardwareCreateProcessTap", 560947818, "create the system audio tap", {}},
      {"AudioHardwareCreateAggregateDevice",
       -50,
       "create the audio level device",
       {"AudioHardwareDestroyProcessTap"}},
      {"AudioDeviceCreateIOProcIDWithBlock",
       2003332927,
       "attach the audio level reader",
       {"AudioHardwareDestroyAggregateDevice", "AudioHardwareDestroyProcessTap"}},
      {"AudioDeviceStart",
       1852797029,
       "start the audio level reader",
       {"AudioDeviceStop", "AudioDeviceDestroyIOProcID", "AudioHardwareDestroyAggregateDevice",
        "AudioHardwareDestroyProcessTap"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    harness::Program program(tamsel(
        {"--audio-level", "--source", "system", "--source", "microphone"},
        scenario(constant(0.1), constant(0.1), Json{{"failingCalls", Json{{c.call, c.status}}}}),
        true, false));
    expectStartFailure(
        program, "system_audio_unavailable",
        std::string("Could not ") + c.action + " (OSStatus " + std::to_string(c.status) + ").");
    std::vector<std::string> undone;
    bool failed = false;
    std::optional<Json> tap;
    for (const Json& e : program.recordAtExit()) {
      const std::string call = e.value("call", "");
      if (call == "AudioHardwareCreateProcessTap" && e.contains("tap")) tap = e["tap"];
      if (call == c.call) failed = true;
      if (failed && call != c.call && call.find("Destroy") != std::string::npos) {
        undone.push_back(call);
      }
      if (failed && call == "AudioDeviceStop") undone.push_back(call);
      if (call == "AudioHardwareDestroyProcessTap") {
        EXPECT_EQ(e["tap"], tap.value_or(0)) << e;
      }
      // The microphone is never reached.
      EXPECT_NE(call, "AVCaptureDevice.authorizationStatus");
    }
    EXPECT_EQ(undone, c.undone);
  }
}

// The system source starts first, whatever the order of the options; a microphone that fails
// after it leaves its error as ever, and the running tap is taken down before the process ends,
// in the order SIGTERM takes it down.
TEST(AudioLevelTest, AMicrophoneThatFailsStopsTheSystemTapStartedBeforeIt) {
  const char* kDenied = "Microphone access is off for Kiv.";
  const struct {
    const char* name;
    const char* permission;
    Json audio;
    std::vector<std::string> extra;
    const char* code;
    const char* message;
    std::vector<std::string> ownTeardown;  // what the microphone undoes itself
  } cases[] = {
      {"access denied", "denied", Json::object(), {}, "microphone_denied", kDenied, {}},
      {"refused at the prompt",
       "notDetermined",
       Json{{"microphonePrompt", "deny"}},
       {},
       "microphone_denied",
       kDenied,
       {}},
      {"chosen device not connected",
       "authorized",
       Json::object(),
       {"--input-device", "USBMic"},
       "microphone_unavailable",
       "The chosen microphone is not connected.",
       {}},
      {"engine does not start",
       "authorized",
       Json{{"engineStartError", "The input is busy."}},
       {},
       "microphone_unavailable",
       "The input is busy.",
       {"AVAudioInputNode.removeTap"}},
  };
  const std::vector<std::string> orders[] = {{"--source", "system", "--source", "microphone"},
                                             {"--source", "microphone", "--source", "system"}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& order : orders) {
      SCOPED_TRACE(std::string(c.name) + ", " + order[1] + " first");
      std::vector<std::string> arguments{"--audio-level"};
      arguments.insert(arguments.end(), order.begin(), order.end());
      arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
      Json s = scenario(constant(0.1), constant(0.1), c.audio);
      s["permissions"] = {{"microphone", c.permission}};
      harness::Program program(tamsel(arguments, s, true, false));
      expectStartFailure(program, c.code, c.message);

      const std::vector<Json> made =
          calls(program, {"AudioHardwareCreateProcessTap", "AudioHardwareCreateAggregateDevice"});
      ASSERT_EQ(made.size(), 2u);
      const std::string tap = made[0]["tap"].dump();
      const std::string aggregate = made[1]["device"].dump();
      std::vector<std::string> teardown;
      for (const Json& e :
           calls(program, {"AVAudioInputNode.removeTap", "AVAudioEngine.stop", "AudioDeviceStop",
                           "AudioDeviceDestroyIOProcID", "AudioHardwareDestroyAggregateDevice",
                           "AudioHardwareDestroyProcessTap"})) {
        std::string step = e["call"];
        if (e.contains("device")) step += " " + e["device"].dump();
        if (e.contains("tap")) step += " " + e["tap"].dump();
        EXPECT_EQ(e.value("status", 0), 0) << e;
        teardown.push_back(step);
      }
      std::vector<std::string> want = c.ownTeardown;
      want.insert(want.end(),
                  {"AudioDeviceStop " + aggregate, "AudioDeviceDestroyIOProcID " + aggregate,
                   "AudioHardwareDestroyAggregateDevice " + aggregate,
                   "AudioHardwareDestroyProcessTap " + tap});
      EXPECT_EQ(teardown, want);
    }
  }
}

TEST(AudioLevelTest, SystemAudioNeedsMacOS14_2) {
  Json s = scenario("silence", constant(0.1));
  s["system"] = {{"osVersion", "14.1"}};
  harness::Program program(tamsel({"--audio-level", "--source", "system"}, s, false, false));
  expectStartFailure(program, "system_audio_unsupported",
                     "System audio levels need macOS 14.2 or later.");
}

TEST(AudioLevelTest, MicrophonePermission) {
  const char* kDenied = "Microphone access is off for Kiv.";
  for (const char* status : {"denied", "restricted"}) {
    SCOPED_TRACE(status);
    Json s = scenario(constant(0.1), "silence");
    s["permissions"] = {{"microphone", status}};
    harness::Program program(tamsel({"--audio-level", "--source", "microphone"}, s, false, false));
    expectStartFailure(program, "microphone_denied", kDenied);
  }
  {
    SCOPED_TRACE("refused at the prompt");
    Json s = scenario(constant(0.1), "silence", Json{{"microphonePrompt", "deny"}});
    s["permissions"] = {{"microphone", "notDetermined"}};
    harness::Program program(tamsel({"--audio-level", "--source", "microphone"}, s, false, false));
    expectStartFailure(program, "microphone_denied", kDenied);
  }
}

TEST(AudioLevelTest, AnUnaskedMicrophoneWaitsForTheAnswerServingTheMainLoop) {
  Json s = scenario(constant(0.1), "silence",
                    Json{{"microphonePrompt", "grant"}, {"microphonePromptDelay", 600}});
  s["permissions"] = {{"microphone", "notDetermined"}};
  {
    SCOPED_TRACE("granted later");
    harness::Program program(tamsel({"--audio-level", "--source", "microphone"}, s));
    ASSERT_TRUE(program.waitForLog([](const Json& e) {
      return e["call"] == "AVCaptureDevice.requestAccess" && e["prompted"] == true;
    }));
    EXPECT_TRUE(program.expectNoLine(0.3));  // no "ready" before the answer
    program.advance(600);
    expectReady(program);
    EXPECT_EQ(soundLevels(program, 3),
              std::vector<double>(3, expectedLevel(0.1, kMicrophoneFloor)));
    EXPECT_EQ(program.dump()["permissions"]["microphone"], "authorized");
  }
  {
    SCOPED_TRACE("SIGTERM during the wait");
    harness::Program program(tamsel({"--audio-level", "--source", "microphone"}, s));
    ASSERT_TRUE(program.waitForLog(
        [](const Json& e) { return e["call"] == "AVCaptureDevice.requestAccess"; }));
    program.sendSignal(SIGTERM);
    expectExit(program, 0);
    EXPECT_FALSE(program.readLine(1).has_value());
  }
}

TEST(AudioLevelTest, MicrophoneThatCannotRun) {
  const struct {
    const char* name;
    Json audio;
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {"no default input", Json{{"defaultInput", nullptr}}, {}, "No microphone is available."},
      {"engine does not start",
       Json{{"engineStartError", "The input is busy."}},
       {},
       "The input is busy."},
      {"device not connected",
       Json::object(),
       {"--input-device", "USBMic"},
       "The chosen microphone is not connected."},
      {"output-only device",
       Json::object(),
       {"--input-device", "BuiltInSpeakerDevice"},
       "The chosen microphone is not connected."},
      {"UID in another case",
       Json::object(),
       {"--input-device", "builtinmicrophonedevice"},
       "The chosen microphone is not connected."},
      {"cannot attach",
       Json{{"failingCalls", {{"AudioDeviceCreateIOProcIDWithBlock", -66}}}},
       {"--input-device", "BuiltInMicrophoneDevice"},
       "Could not attach to the chosen microphone (OSStatus -66)."},
      {"does not start",
       Json{{"failingCalls", {{"AudioDeviceStart", 1937010544}}}},
       {"--input-device", "BuiltInMicrophoneDevice"},
       "Could not start the chosen microphone (OSStatus 1937010544)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--audio-level", "--source", "microphone"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    harness::Program program(
        tamsel(arguments, scenario(constant(0.1), "silence", c.audio), true, false));
    expectStartFailure(program, "microphone_unavailable", c.message);
    // Nothing is left running: an installed tap is removed, a created procedure destroyed.
    int taps = 0;
    int procs = 0;
    for (const Json& e : program.recordAtExit()) {
      if (e["call"] == "AVAudioInputNode.installTap") ++taps;
      if (e["call"] == "AVAudioInputNode.removeTap") --taps;
      if (e["call"] == "AudioDeviceCreateIOProcIDWithBlock" && e["status"] == 0) ++procs;
      if (e["call"] == "AudioDeviceDestroyIOProcID" && e["status"] == 0) --procs;
    }
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(procs, 0);
  }
}

TEST(AudioLevelTest, TheInputListShowsInputDevicesOnly) {
  const Json audio{
      {"devices",
       Json::array(
           {Json{{"id", 73},
                 {"uid", "BuiltInMicrophoneDevice"},
                 {"name", "MacBook Pro Microphone"},
                 {"transport", "bltn"}},
            Json{{"id", 80},
                 {"uid", "BuiltInSpeakerDevice"},
                 {"name", "MacBook Pro Speakers"},
                 {"inputChannels", 0},
                 {"outputChannels", 2}},
            Json{{"id", 91},
                 {"uid", "00-11-22-33-44-55:input"},
                 {"name", nullptr},
                 {"transport", "blue"},
                 {"outputChannels", 2}},
            Json{{"id", 92}, {"uid", "LE-Buds"}, {"name", "Buds"}, {"transport", "blea"}},
            Json{{"id", 93}, {"uid", nullptr}, {"name", "Mystery Input"}},
            Json{{"id", 94}, {"uid", "USBMic"}, {"name", "USB Mic"}, {"transport", "usb "}}})},
      {"defaultInput", 73}};
  const auto list = [](const Json& a) {
    harness::Program program(tamsel({"--list-audio-inputs"}, Json{{"audio", a}}, false, false));
    const Json e = event(program);
    EXPECT_FALSE(program.readLine(5).has_value());
    expectExit(program, 0);
    return e;
  };
  EXPECT_EQ(
      list(audio),
      (Json{
          {"type", "audio-inputs"},
          {"devices",
           Json::array({
               Json{{"id", "BuiltInMicrophoneDevice"},
                    {"name", "MacBook Pro Microphone"},
                    {"bluetooth", false},
                    {"default", true}},
               Json{{"id", "00-11-22-33-44-55:input"},
                    {"name", "00-11-22-33-44-55:input"},
                    {"bluetooth", true},
                    {"default", false}},
               Json{{"id", "LE-Buds"}, {"name", "Buds"}, {"bluetooth", true}, {"default", false}},
               Json{
                   {"id", "USBMic"}, {"name", "USB Mic"}, {"bluetooth", false}, {"default", false}},
           })}}));
  Json noDefault = audio;
  noDefault["defaultInput"] = nullptr;
  const Json withoutDefault = list(noDefault);
  EXPECT_EQ(withoutDefault["devices"].size(), 4u);
  for (const Json& entry : withoutDefault["devices"]) EXPECT_EQ(entry["default"], false);
  EXPECT_EQ(list(Json{{"devices", Json::array()}}),
            (Json{{"type", "audio-inputs"}, {"devices", Json::array()}}));
}

}  // namespace
}  // namespace tamsel_e2e
