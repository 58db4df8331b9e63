#include <cmath>
#include <limits>
#include <set>

#include "platform/platform_error.h"
#include "platform/sim/audio/audio_state.h"
#include "platform/sim/speech/speech_engine.h"
#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

constexpr std::pair<const char*, MicrophonePrompt> kPrompts[] = {
    {"grant", MicrophonePrompt::grant},
    {"deny", MicrophonePrompt::deny},
    {"ignore", MicrophonePrompt::ignore}};

// The hardware calls whose status a scenario can script.
constexpr const char* kScriptableCalls[] = {"AudioHardwareCreateProcessTap",
                                            "AudioHardwareDestroyProcessTap",
                                            "AudioHardwareCreateAggregateDevice",
                                            "AudioHardwareDestroyAggregateDevice",
                                            "AudioDeviceCreateIOProcIDWithBlock",
                                            "AudioDeviceStart",
                                            "AudioDeviceStop",
                                            "AudioDeviceDestroyIOProcID"};

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

template <class Read>
void eachKey(const Json& value, const std::string& at, std::initializer_list<const char*> known,
             Read&& read) {
  if (!value.is_object()) fail(at, "expected an object");
  for (const auto& [key, v] : value.items()) {
    bool found = false;
    for (const char* name : known) found = found || key == name;
    if (!found) fail(at + "/" + key, "unknown key");
    read(key, v, at + "/" + key);
  }
}

double finite(const Json& v, const std::string& at) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) fail(at, "expected a number");
  return v.get<double>();
}

std::uint32_t count(const Json& v, const std::string& at, std::uint32_t min, std::uint32_t max) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < min || v.get<std::int64_t>() > max) {
    fail(at, "expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return static_cast<std::uint32_t>(v.get<std::int64_t>());
}

std::optional<std::string> optionalText(const Json& v, const std::string& at) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(at, "expected a string or null");
  return v.get<std::string>();
}

std::uint32_t fourCharCode(const Json& v, const std::string& at) {
  if (!v.is_string() || v.get_ref<const std::string&>().size() != 4) {
    fail(at, "expected a four-character code");
  }
  std::uint32_t code = 0;
  for (const char c : v.get_ref<const std::string&>()) {
    code = code << 8 | static_cast<unsigned char>(c);
  }
  return code;
}

std::string fourCharText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(code >> shift & 0xff);
  return text;
}

AudioSignal readSignal(const Json& v, const std::string& at) {
  AudioSignal s;
  if (v == "silence") return s;
  if (!v.is_object() || v.empty()) {
    fail(at,
         "expected \"silence\", {\"constant\": v}, {\"sine\": a, \"frequency\": f} or "
         "{\"file\": path}");
  }
  if (v.contains("constant")) {
    eachKey(v, at, {"constant"}, [&](const std::string&, const Json& j, const std::string& w) {
      s.value = finite(j, w);
    });
    s.kind = AudioSignal::Kind::constant;
  } else if (v.contains("sine")) {
    eachKey(v, at, {"sine", "frequency"},
            [&](const std::string& key, const Json& j, const std::string& w) {
              if (key == "sine") s.value = finite(j, w);
              if (key == "frequency") {
                s.frequency = finite(j, w);
                if (s.frequency <= 0) fail(w, "expected a number > 0");
              }
            });
    s.kind = AudioSignal::Kind::sine;
  } else if (v.contains("file")) {
    eachKey(v, at, {"file"}, [&](const std::string&, const Json& j, const std::string& w) {
      if (!j.is_string()) fail(w, "expected a path");
      s.path = j.get<std::string>();
      auto sound = std::make_shared<LoadedSound>();
      int channels = 1;
      try {
        sound->samples = readAudioSamples(s.path, channels);
      } catch (const PlatformError& error) {
        fail(w, "cannot read " + s.path + ": " + error.localizedDescription());
      }
      sound->channels = static_cast<std::uint32_t>(channels);
      sound->frames = static_cast<std::int64_t>(sound->samples.size() / sound->channels);
      s.file = std::move(sound);
    });
    s.kind = AudioSignal::Kind::file;
  } else {
    fail(at + "/" + v.items().begin().key(), "unknown key");
  }
  return s;
}

Json writeSignal(const AudioSignal& s) {
  switch (s.kind) {
    case AudioSignal::Kind::constant:
      return Json{{"constant", s.value}};
    case AudioSignal::Kind::sine:
      return Json{{"sine", s.value}, {"frequency", s.frequency}};
    case AudioSignal::Kind::file:
      return Json{{"file", s.path}};
    case AudioSignal::Kind::silence:
      break;
  }
  return "silence";
}

AudioDevice readDevice(const Json& v, const std::string& at) {
  AudioDevice d;
  eachKey(v, at,
          {"id", "uid", "name", "transport", "inputChannels", "outputChannels", "sampleRate",
           "bufferFrames", "signal"},
          [&](const std::string& key, const Json& j, const std::string& w) {
            if (key == "id") d.id = count(j, w, 2, std::numeric_limits<std::uint32_t>::max());
            if (key == "uid") d.uid = optionalText(j, w);
            if (key == "name") d.name = optionalText(j, w);
            if (key == "transport") d.transport = fourCharCode(j, w);
            if (key == "inputChannels") d.inputChannels = count(j, w, 0, 64);
            if (key == "outputChannels") d.outputChannels = count(j, w, 0, 64);
            if (key == "sampleRate") {
              d.sampleRate = finite(j, w);
              if (d.sampleRate < 1000 || d.sampleRate > 384000) {
                fail(w, "expected a number from 1000 to 384000");
              }
            }
            if (key == "bufferFrames") d.bufferFrames = count(j, w, 1, 16384);
            if (key == "signal") d.signal = readSignal(j, w);
          });
  return d;
}

}  // namespace

const AudioDevice* AudioState::device(std::uint32_t id) const {
  for (const AudioDevice& d : devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

const ProcessTapRecord* AudioState::tap(std::uint32_t id) const {
  for (const ProcessTapRecord& t : processTaps) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

const AggregateDeviceRecord* AudioState::aggregate(std::uint32_t id) const {
  for (const AggregateDeviceRecord& a : aggregateDevices) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::uint32_t AudioState::newObjectID() {
  while (nextObjectID < 2 || device(nextObjectID) || tap(nextObjectID) || aggregate(nextObjectID)) {
    ++nextObjectID;
  }
  return nextObjectID++;
}

AudioState readAudioState(const Json& value, const std::string& at, const AudioState& base) {
  AudioState s = base;
  eachKey(value, at,
          {"devices", "defaultInput", "systemOutput", "microphonePrompt", "microphonePromptDelay",
           "failingCalls", "engineStartError", "processTaps", "aggregateDevices"},
          [&](const std::string& key, const Json& j, const std::string& w) {
            if (key == "devices") {
              if (!j.is_array()) fail(w, "expected an array");
              s.devices.clear();
              std::set<std::uint32_t> ids;
              for (std::size_t i = 0; i < j.size(); ++i) {
                const std::string where = w + "/" + std::to_string(i);
                s.devices.push_back(readDevice(j[i], where));
                if (!ids.insert(s.devices.back().id).second) {
                  fail(where + "/id", "duplicate " + std::to_string(s.devices.back().id));
                }
              }
            } else if (key == "defaultInput") {
              s.defaultInput =
                  j.is_null()
                      ? std::nullopt
                      : std::optional(count(j, w, 0, std::numeric_limits<std::uint32_t>::max()));
            } else if (key == "systemOutput") {
              s.systemOutput = readSignal(j, w);
            } else if (key == "microphonePrompt") {
              bool found = false;
              for (const auto& [name, prompt] : kPrompts) {
                if (j == name) {
                  s.microphonePrompt = prompt;
                  found = true;
                }
              }
              if (!found) fail(w, "expected one of \"grant\", \"deny\", \"ignore\"");
            } else if (key == "microphonePromptDelay") {
              s.microphonePromptDelay = finite(j, w);
              if (s.microphonePromptDelay < 0) fail(w, "expected a number >= 0");
            } else if (key == "failingCalls") {
              if (!j.is_object()) fail(w, "expected an object");
              s.failingCalls.clear();
              for (const auto& [call, status] : j.items()) {
                bool known = false;
                for (const char* name : kScriptableCalls) known = known || call == name;
                if (!known) fail(w + "/" + call, "not a hardware call with a status");
                if (!status.is_number_integer() ||
                    status.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                    status.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max() ||
                    status.get<std::int64_t>() == 0) {
                  fail(w + "/" + call, "expected a non-zero 32-bit status");
                }
                s.failingCalls[call] = static_cast<std::int32_t>(status.get<std::int64_t>());
              }
            } else if (key == "engineStartError") {
              s.engineStartError = optionalText(j, w);
            }
            // "processTaps" and "aggregateDevices" are output only.
          });
  return s;
}

Json writeAudioState(const AudioState& s) {
  Json devices = Json::array();
  for (const AudioDevice& d : s.devices) {
    devices.push_back(Json{{"id", d.id},
                           {"uid", d.uid ? Json(*d.uid) : Json(nullptr)},
                           {"name", d.name ? Json(*d.name) : Json(nullptr)},
                           {"transport", fourCharText(d.transport)},
                           {"inputChannels", d.inputChannels},
                           {"outputChannels", d.outputChannels},
                           {"sampleRate", d.sampleRate},
                           {"bufferFrames", d.bufferFrames},
                           {"signal", writeSignal(d.signal)}});
  }
  const char* prompt = "grant";
  for (const auto& [name, value] : kPrompts) {
    if (value == s.microphonePrompt) prompt = name;
  }
  Json failing = Json::object();
  for (const auto& [call, status] : s.failingCalls) failing[call] = status;
  Json taps = Json::array();
  for (const ProcessTapRecord& t : s.processTaps) {
    taps.push_back(Json{{"id", t.id},
                        {"uuid", t.uuid},
                        {"name", t.name},
                        {"private", t.isPrivate},
                        {"muteBehavior", t.muteBehavior}});
  }
  Json aggregates = Json::array();
  for (const AggregateDeviceRecord& a : s.aggregateDevices) {
    aggregates.push_back(Json{{"id", a.id}, {"description", a.description}});
  }
  return Json{{"devices", devices},
              {"defaultInput", s.defaultInput ? Json(*s.defaultInput) : Json(nullptr)},
              {"systemOutput", writeSignal(s.systemOutput)},
              {"microphonePrompt", prompt},
              {"microphonePromptDelay", s.microphonePromptDelay},
              {"failingCalls", failing},
              {"engineStartError", s.engineStartError ? Json(*s.engineStartError) : Json(nullptr)},
              {"processTaps", taps},
              {"aggregateDevices", aggregates}};
}

}  // namespace platform::sim
