#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What the scenario scripts about window capture ("screenCapture"): failures of each request,
// a content lookup that never answers, the samples a stream delivers when it starts and after
// each configuration change, and whether it then goes on delivering frames at its frame rate.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

// One scripted sample: a frame status name, a malformed sample, or a stop of the stream by the
// system with the given reason.
struct ScriptedSample {
  std::string kind = "complete";
  std::optional<std::string> stopError;
};

struct ScreenCaptureState {
  bool contentAnswers = true;
  std::optional<std::string> contentError;
  std::optional<std::string> addOutputError;
  std::optional<std::string> startError;
  std::optional<std::string> updateError;
  std::optional<std::string> screenshotError;
  std::vector<ScriptedSample> frames{ScriptedSample{}};
  std::vector<ScriptedSample> updateFrames{ScriptedSample{}};
  bool steadyFrames = false;  // a complete frame every minimum frame interval after the script
  // Where memory runs out: "capture" (the pixels of screenshots and stream frames) or
  // "conversion" (drawing a pixel buffer into an image); nothing: nowhere.
  std::optional<std::string> outOfMemory;
};

// The scenario form of "screenCapture": read strictly over base (throws ScenarioError naming the
// key), written in full.
ScreenCaptureState readScreenCapture(const nlohmann::ordered_json& value, const std::string& at,
                                     const ScreenCaptureState& base);
nlohmann::ordered_json writeScreenCapture(const ScreenCaptureState& state);

}  // namespace platform::sim
