#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The speech services' part of the simulated desktop: what the scenario's "speech" section says
// about the machine's recognizer, transcribers and model downloads. The engines themselves are
// fixed: a real on-device recogniser with one model, US English.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

// What the user does when the speech-recognition prompt shows.
enum class SpeechPromptAnswer { grant, deny, ignore };

struct SpeechState {
  bool recognizerAvailable = true;         // the classic recognizer can recognise right now
  bool recognizerOnDevice = true;          // its on-device model is present
  bool speechTranscriberAvailable = true;  // the speech transcriber runs on this machine
  SpeechPromptAnswer authorizationPrompt = SpeechPromptAnswer::grant;
  double recognitionDelay = 0;               // platform seconds a recognition takes to answer
  double downloadBytesPerSecond = 20e6;      // pace of a model installation
  std::optional<std::string> downloadError;  // a download fails half-way with this description
};

// Reads the scenario's "speech" object (a key not given takes its default). Throws ScenarioError
// naming the key by its JSON Pointer (at is the object's own pointer).
SpeechState readSpeechState(const nlohmann::ordered_json& value, const std::string& at);
nlohmann::ordered_json writeSpeechState(const SpeechState& state);

}  // namespace platform::sim
