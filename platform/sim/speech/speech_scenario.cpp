#include <cmath>

#include "platform/sim/speech/speech_state.h"
#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

constexpr std::pair<const char*, SpeechPromptAnswer> kAnswers[] = {
    {"grant", SpeechPromptAnswer::grant},
    {"deny", SpeechPromptAnswer::deny},
    {"ignore", SpeechPromptAnswer::ignore}};

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

bool flag(const Json& v, const std::string& at) {
  if (!v.is_boolean()) fail(at, "expected a boolean");
  return v.get<bool>();
}

}  // namespace

SpeechState readSpeechState(const Json& value, const std::string& at) {
  if (!value.is_object()) fail(at, "expected an object");
  SpeechState s;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "recognizerAvailable") {
      s.recognizerAvailable = flag(v, where);
    } else if (key == "recognizerOnDevice") {
      s.recognizerOnDevice = flag(v, where);
    } else if (key == "speechTranscriberAvailable") {
      s.speechTranscriberAvailable = flag(v, where);
    } else if (key == "authorizationPrompt") {
      bool found = false;
      for (const auto& [name, answer] : kAnswers) {
        if (v.is_string() && v.get_ref<const std::string&>() == name) {
          s.authorizationPrompt = answer;
          found = true;
        }
      }
      if (!found) fail(where, "expected one of \"grant\", \"deny\", \"ignore\"");
    } else if (key == "recognitionDelay") {
      if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) {
        fail(where, "expected a number >= 0");
      }
      s.recognitionDelay = v.get<double>();
    } else if (key == "downloadBytesPerSecond") {
      if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() <= 0) {
        fail(where, "expected a number > 0");
      }
      s.downloadBytesPerSecond = v.get<double>();
    } else if (key == "downloadError") {
      if (!v.is_null() && !v.is_string()) fail(where, "expected a string or null");
      s.downloadError =
          v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
    } else {
      fail(where, "unknown key");
    }
  }
  return s;
}

Json writeSpeechState(const SpeechState& s) {
  const char* prompt = "grant";
  for (const auto& [name, answer] : kAnswers) {
    if (answer == s.authorizationPrompt) prompt = name;
  }
  return Json{{"recognizerAvailable", s.recognizerAvailable},
              {"recognizerOnDevice", s.recognizerOnDevice},
              {"speechTranscriberAvailable", s.speechTranscriberAvailable},
              {"authorizationPrompt", prompt},
              {"recognitionDelay", s.recognitionDelay},
              {"downloadBytesPerSecond", s.downloadBytesPerSecond},
              {"downloadError", s.downloadError ? Json(*s.downloadError) : Json(nullptr)}};
}

}  // namespace platform::sim
