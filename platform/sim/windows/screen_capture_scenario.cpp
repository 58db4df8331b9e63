#include <algorithm>
#include <array>

#include "platform/sim/windows/screen_capture_state.h"
#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

constexpr std::array kSampleKinds{"complete", "idle",          "blank",    "suspended",
                                  "started",  "stopped",       "invalid",  "notReady",
                                  "noImage",  "noAttachments", "noStatus", "unconvertible"};

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

std::optional<std::string> optionalText(const Json& v, const std::string& at) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(at, "expected a string or null");
  return v.get<std::string>();
}

ScriptedSample readSample(const Json& v, const std::string& at) {
  if (v.is_object()) {
    if (v.size() != 1 || !v.contains("stop") || !v["stop"].is_string()) {
      fail(at, "expected {\"stop\": reason}");
    }
    return ScriptedSample{"stop", v["stop"].get<std::string>()};
  }
  if (!v.is_string() || std::find(kSampleKinds.begin(), kSampleKinds.end(), v.get<std::string>()) ==
                            kSampleKinds.end()) {
    fail(at, "expected a frame status name or {\"stop\": reason}");
  }
  return ScriptedSample{v.get<std::string>(), std::nullopt};
}

std::vector<ScriptedSample> readSamples(const Json& v, const std::string& at) {
  if (!v.is_array()) fail(at, "expected an array");
  std::vector<ScriptedSample> samples;
  for (std::size_t i = 0; i < v.size(); ++i) {
    samples.push_back(readSample(v[i], at + "/" + std::to_string(i)));
  }
  return samples;
}

Json writeSamples(const std::vector<ScriptedSample>& samples) {
  Json list = Json::array();
  for (const ScriptedSample& s : samples) {
    list.push_back(s.stopError ? Json{{"stop", *s.stopError}} : Json(s.kind));
  }
  return list;
}

Json text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

namespace {

using TextField = std::optional<std::string> ScreenCaptureState::*;
using SampleField = std::vector<ScriptedSample> ScreenCaptureState::*;
using FlagField = bool ScreenCaptureState::*;

constexpr std::pair<const char*, FlagField> kFlagFields[] = {
    {"contentAnswers", &ScreenCaptureState::contentAnswers},
    {"steadyFrames", &ScreenCaptureState::steadyFrames}};

constexpr std::pair<const char*, TextField> kTextFields[] = {
    {"contentError", &ScreenCaptureState::contentError},
    {"addOutputError", &ScreenCaptureState::addOutputError},
    {"startError", &ScreenCaptureState::startError},
    {"updateError", &ScreenCaptureState::updateError},
    {"screenshotError", &ScreenCaptureState::screenshotError},
    {"outOfMemory", &ScreenCaptureState::outOfMemory}};
constexpr std::pair<const char*, SampleField> kSampleFields[] = {
    {"frames", &ScreenCaptureState::frames}, {"updateFrames", &ScreenCaptureState::updateFrames}};

}  // namespace

ScreenCaptureState readScreenCapture(const Json& value, const std::string& at,
                                     const ScreenCaptureState& base) {
  if (!value.is_object()) fail(at, "expected an object");
  ScreenCaptureState s = base;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    bool known = false;
    for (const auto& [name, field] : kFlagFields) {
      if (key != name) continue;
      if (!v.is_boolean()) fail(where, "expected a boolean");
      s.*field = v.get<bool>();
      known = true;
    }
    for (const auto& [name, field] : kTextFields) {
      if (key != name) continue;
      s.*field = optionalText(v, where);
      known = true;
    }
    for (const auto& [name, field] : kSampleFields) {
      if (key != name) continue;
      s.*field = readSamples(v, where);
      known = true;
    }
    if (!known) fail(where, "unknown key");
  }
  if (s.outOfMemory && *s.outOfMemory != "capture" && *s.outOfMemory != "conversion") {
    fail(at + "/outOfMemory", "expected \"capture\", \"conversion\" or null");
  }
  return s;
}

Json writeScreenCapture(const ScreenCaptureState& s) {
  Json form{{"contentAnswers", s.contentAnswers}};
  for (const auto& [name, field] : kTextFields) form[name] = text(s.*field);
  for (const auto& [name, field] : kSampleFields) form[name] = writeSamples(s.*field);
  form["steadyFrames"] = s.steadyFrames;
  return form;
}

}  // namespace platform::sim
