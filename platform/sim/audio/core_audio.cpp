// Core Audio over the world's "audio": the system object and the scenario's devices answer their
// properties; this program's process taps and aggregate devices live in the world too (output
// only); IO procedures run their blocks from an AudioPump on the queue they were given.

#include "platform/core_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "common/uuid.h"
#include "platform/clock.h"
#include "platform/sim/audio/audio_pump.h"
#include "platform/sim/world/world.h"
#include "platform/system_info.h"

namespace platform {

namespace {

using sim::Json;
using sim::WorldState;

constexpr std::uint32_t kTransportTypeAggregate = fourCharCode("grup");
constexpr double kTapSampleRate = 48000;
constexpr std::uint32_t kTapBufferFrames = 512;
constexpr std::uint32_t kTapChannels = 2;

std::string codeText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(code >> shift & 0xff);
  return text;
}

// A scripted failure of the call, if any.
std::optional<OSStatus> scripted(const WorldState& s, const char* call) {
  auto it = s.audio.failingCalls.find(call);
  if (it == s.audio.failingCalls.end()) return std::nullopt;
  return it->second;
}

// What an IO cycle of a device hears: its input streams (one, interleaved) and output channels.
struct StreamPlan {
  bool exists = false;
  std::uint32_t inputChannels = 0;
  std::uint32_t outputChannels = 0;
  double sampleRate = kTapSampleRate;
  std::uint32_t bufferFrames = kTapBufferFrames;
  sim::AudioSignal signal;
};

bool tapLive(const WorldState& s, const sim::AggregateDeviceRecord& aggregate) {
  for (const std::string& uuid : aggregate.tapUUIDs) {
    for (const sim::ProcessTapRecord& tap : s.audio.processTaps) {
      if (tap.uuid == uuid) return true;
    }
  }
  return false;
}

StreamPlan streamPlan(const WorldState& s, AudioObjectID device) {
  StreamPlan plan;
  if (const sim::AudioDevice* d = s.audio.device(device)) {
    plan.exists = true;
    plan.inputChannels = d->inputChannels;
    plan.outputChannels = d->outputChannels;
    plan.sampleRate = d->sampleRate;
    plan.bufferFrames = d->bufferFrames;
    // Without microphone access an input device delivers silence.
    if (s.permissions.microphone == sim::Authorization::authorized) plan.signal = d->signal;
  } else if (const sim::AggregateDeviceRecord* a = s.audio.aggregate(device)) {
    plan.exists = true;
    if (tapLive(s, *a)) {
      plan.inputChannels = kTapChannels;
      plan.signal = s.audio.systemOutput;
    }
  }
  return plan;
}

// One property value: a status, numbers (4 bytes each) or a string reference.
struct PropertyAnswer {
  OSStatus status = kAudioHardwareNoError;
  std::vector<std::uint32_t> numbers;
  std::optional<std::string> text;
  bool isString = false;
};

PropertyAnswer failed(OSStatus status) { return PropertyAnswer{status, {}, std::nullopt, false}; }
PropertyAnswer numbers(std::vector<std::uint32_t> values) {
  return PropertyAnswer{kAudioHardwareNoError, std::move(values), std::nullopt, false};
}
PropertyAnswer text(const std::optional<std::string>& value) {
  if (!value) return failed(kAudioHardwareUnknownPropertyError);
  return PropertyAnswer{kAudioHardwareNoError, {}, value, true};
}

// Stream object ids of a device: made up, stable, never asked about.
std::vector<std::uint32_t> streams(AudioObjectID device, std::uint32_t channels,
                                   std::uint32_t offset) {
  if (channels == 0) return {};
  return {0x40000000u | device << 1 | offset};
}

PropertyAnswer property(const WorldState& s, AudioObjectID object,
                        const AudioObjectPropertyAddress& a) {
  if (object == kAudioObjectSystemObject) {
    if (a.selector == kAudioHardwarePropertyDefaultInputDevice) {
      const sim::AudioDevice* d =
          s.audio.defaultInput ? s.audio.device(*s.audio.defaultInput) : nullptr;
      return numbers({d && d->inputChannels > 0 ? d->id : kAudioObjectUnknown});
    }
    if (a.selector == kAudioHardwarePropertyDevices) {
      std::vector<std::uint32_t> ids;
      for (const sim::AudioDevice& d : s.audio.devices) ids.push_back(d.id);
      for (const sim::AggregateDeviceRecord& g : s.audio.aggregateDevices) ids.push_back(g.id);
      return numbers(std::move(ids));
    }
    return failed(kAudioHardwareUnknownPropertyError);
  }
  const sim::AudioDevice* d = s.audio.device(object);
  const sim::AggregateDeviceRecord* g = d ? nullptr : s.audio.aggregate(object);
  if (!d && !g) return failed(kAudioHardwareBadObjectError);
  const StreamPlan plan = streamPlan(s, object);
  switch (a.selector) {
    case kAudioDevicePropertyDeviceUID:
      return text(d ? d->uid : std::optional(g->uid));
    case kAudioObjectPropertyName:
      return text(d ? d->name : std::optional(g->name));
    case kAudioDevicePropertyTransportType:
      return numbers({d ? d->transport : kTransportTypeAggregate});
    case kAudioDevicePropertyStreams: {
      std::vector<std::uint32_t> ids;
      if (a.scope != kAudioObjectPropertyScopeOutput) {
        ids = streams(object, plan.inputChannels, 0);
      }
      if (a.scope != kAudioObjectPropertyScopeInput) {
        for (std::uint32_t id : streams(object, plan.outputChannels, 1)) ids.push_back(id);
      }
      return numbers(std::move(ids));
    }
    default:
      return failed(kAudioHardwareUnknownPropertyError);
  }
}

PropertyAnswer readProperty(const char* call, AudioObjectID object,
                            const AudioObjectPropertyAddress& address) {
  return sim::World::shared().perform(
      {call,
       Json{{"object", object},
            {"selector", codeText(address.selector)},
            {"scope", codeText(address.scope)}},
       std::nullopt, std::nullopt, false},
      [&](WorldState& s, Json&) { return property(s, object, address); });
}

}  // namespace

OSStatus audioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        std::uint32_t& size) {
  const PropertyAnswer answer = readProperty("AudioObjectGetPropertyDataSize", object, address);
  if (answer.status != kAudioHardwareNoError) return answer.status;
  size = answer.isString ? kAudioStringReferenceSize
                         : static_cast<std::uint32_t>(answer.numbers.size() * 4);
  return kAudioHardwareNoError;
}

OSStatus audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::uint32_t& ioSize, void* data) {
  const PropertyAnswer answer = readProperty("AudioObjectGetPropertyData", object, address);
  if (answer.status != kAudioHardwareNoError) return answer.status;
  if (answer.isString) return kAudioHardwareBadPropertySizeError;  // a string, not a value
  const std::size_t fits = std::min<std::size_t>(ioSize / 4, answer.numbers.size());
  if (fits == 0 && !answer.numbers.empty()) return kAudioHardwareBadPropertySizeError;
  if (fits > 0) std::memcpy(data, answer.numbers.data(), fits * 4);
  ioSize = static_cast<std::uint32_t>(fits * 4);
  return kAudioHardwareNoError;
}

OSStatus audioObjectGetStringPropertyData(AudioObjectID object,
                                          const AudioObjectPropertyAddress& address,
                                          std::uint32_t& ioSize,
                                          std::optional<std::string>& value) {
  const PropertyAnswer answer = readProperty("AudioObjectGetPropertyData", object, address);
  if (answer.status != kAudioHardwareNoError) return answer.status;
  if (!answer.isString || ioSize != kAudioStringReferenceSize) {
    return kAudioHardwareBadPropertySizeError;
  }
  value = answer.text;
  return kAudioHardwareNoError;
}

}  // namespace platform

// IO procedures: this program's registry of them, by the address of each.
struct platform::AudioDeviceIOProc {
  std::uint64_t number = 0;  // as the record shows it
  AudioObjectID device = 0;
  std::shared_ptr<Queue::Impl> queue;
  AudioDeviceIOBlock block;
  std::shared_ptr<sim::AudioPump> pump;  // while started
};

namespace platform {

namespace {

class IOProcRegistry {
 public:
  static IOProcRegistry& shared() {
    static IOProcRegistry* const registry = new IOProcRegistry;
    return *registry;
  }

  AudioDeviceIOProcID add(AudioObjectID device, Queue& queue, AudioDeviceIOBlock block) {
    auto proc = std::make_unique<AudioDeviceIOProc>();
    proc->device = device;
    proc->queue = queue.impl();
    proc->block = std::move(block);
    AudioDeviceIOProcID id = proc.get();
    std::lock_guard lock(mutex_);
    proc->number = nextNumber_++;
    procs_[id] = std::move(proc);
    return id;
  }

  // The procedure's record number when it is registered on the device.
  std::optional<std::uint64_t> find(AudioObjectID device, AudioDeviceIOProcID id) {
    std::lock_guard lock(mutex_);
    auto it = procs_.find(id);
    if (it == procs_.end() || it->second->device != device) return std::nullopt;
    return it->second->number;
  }

  std::shared_ptr<sim::AudioPump> takePump(AudioDeviceIOProcID id) {
    std::lock_guard lock(mutex_);
    auto it = procs_.find(id);
    return it == procs_.end() ? nullptr : std::move(it->second->pump);
  }

  // Starts the procedure's cycles (once).
  void start(AudioDeviceIOProcID id, const StreamPlan& plan) {
    std::shared_ptr<sim::AudioPump> pump;
    {
      std::lock_guard lock(mutex_);
      pump = makePumpLocked(id, plan);
    }
    // Outside the registry's lock, which the world's lock precedes: a cycle takes the world's
    // lock while the pump's is held. A pump stopped meanwhile does not start.
    if (pump) pump->start();
  }

 private:
  std::shared_ptr<sim::AudioPump> makePumpLocked(AudioDeviceIOProcID id, const StreamPlan& plan) {
    auto it = procs_.find(id);
    if (it == procs_.end() || it->second->pump) return nullptr;
    AudioDeviceIOProc& proc = *it->second;
    Queue queue(proc.queue);
    const AudioObjectID device = proc.device;
    const std::uint32_t frames = plan.bufferFrames;
    const double rate = plan.sampleRate;
    proc.pump = sim::AudioPump::create(
        queue, frames / rate, [device, frames, rate, block = proc.block](std::int64_t cycle) {
          runCycle(device, frames, rate, cycle, block);
        });
    return proc.pump;
  }

 public:
  std::unique_ptr<AudioDeviceIOProc> remove(AudioDeviceIOProcID id) {
    std::lock_guard lock(mutex_);
    auto node = procs_.extract(id);
    return node.empty() ? nullptr : std::move(node.mapped());
  }

 private:
  static void runCycle(AudioObjectID device, std::uint32_t frames, double rate, std::int64_t cycle,
                       const AudioDeviceIOBlock& block) {
    const StreamPlan plan =
        sim::World::shared().read([&](const WorldState& s) { return streamPlan(s, device); });
    if (!plan.exists) return;
    const std::int64_t first = cycle * frames;
    std::vector<float> input(static_cast<std::size_t>(frames) * plan.inputChannels);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint32_t c = 0; c < plan.inputChannels; ++c) {
        input[static_cast<std::size_t>(f) * plan.inputChannels + c] =
            sim::signalSample(plan.signal, first + f, c, rate);
      }
    }
    std::vector<float> output(static_cast<std::size_t>(frames) * plan.outputChannels);
    AudioBufferList inputList;
    if (plan.inputChannels > 0) {
      inputList.push_back(AudioBuffer{plan.inputChannels,
                                      static_cast<std::uint32_t>(input.size() * sizeof(float)),
                                      input.data()});
    }
    AudioBufferList outputList;
    if (plan.outputChannels > 0) {
      outputList.push_back(AudioBuffer{plan.outputChannels,
                                       static_cast<std::uint32_t>(output.size() * sizeof(float)),
                                       output.data()});
    }
    const AudioTimeStamp now{static_cast<double>(first), uptimeNanoseconds()};
    block(now, inputList, now, outputList, now);
  }

  std::mutex mutex_;
  std::map<AudioDeviceIOProcID, std::unique_ptr<AudioDeviceIOProc>> procs_;
  std::uint64_t nextNumber_ = 1;
};

bool isDevice(const WorldState& s, AudioObjectID id) {
  return s.audio.device(id) || s.audio.aggregate(id);
}

// Removes this program's tap or aggregate device with the id from its list.
template <class Record>
OSStatus destroyObject(const char* call, const char* key, AudioObjectID id,
                       std::vector<Record> sim::AudioState::*list) {
  return sim::World::shared().perform({call, Json{{key, id}}}, [&](WorldState& s, Json& args) {
    OSStatus status = scripted(s, call).value_or(0);
    auto& records = s.audio.*list;
    auto it =
        std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
    if (status == 0 && it == records.end()) status = kAudioHardwareBadObjectError;
    if (status == 0) records.erase(it);
    args["status"] = status;
    return status;
  });
}

void requireTapSystem(const char* call) {
  if (!isOperatingSystemAtLeast({14, 2, 0})) {
    std::fprintf(stderr, "%s is not available before 14.2\n", call);
    std::abort();
  }
}

}  // namespace

OSStatus audioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID& procID, AudioObjectID device,
                                            Queue& queue, AudioDeviceIOBlock block) {
  return sim::World::shared().perform(
      {"AudioDeviceCreateIOProcIDWithBlock", Json{{"device", device}, {"queue", queue.label()}}},
      [&](WorldState& s, Json& args) {
        OSStatus status = scripted(s, "AudioDeviceCreateIOProcIDWithBlock").value_or(0);
        if (status == 0 && !isDevice(s, device)) status = kAudioHardwareBadDeviceError;
        if (status == 0) {
          procID = IOProcRegistry::shared().add(device, queue, std::move(block));
          args["proc"] = *IOProcRegistry::shared().find(device, procID);
        }
        args["status"] = status;
        return status;
      });
}

OSStatus audioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID) {
  StreamPlan plan;
  const OSStatus status = sim::World::shared().perform(
      {"AudioDeviceStart", Json{{"device", device}}}, [&](WorldState& s, Json& args) {
        const std::optional<std::uint64_t> number = IOProcRegistry::shared().find(device, procID);
        if (number) args["proc"] = *number;
        OSStatus answer = scripted(s, "AudioDeviceStart").value_or(0);
        if (answer == 0 && !isDevice(s, device)) answer = kAudioHardwareBadDeviceError;
        if (answer == 0 && !number) answer = kAudioHardwareIllegalOperationError;
        if (answer == 0) plan = streamPlan(s, device);
        args["status"] = answer;
        return answer;
      });
  // Outside the world's lock, which a cycle takes while its pump's lock is held.
  if (status == 0) IOProcRegistry::shared().start(procID, plan);
  return status;
}

OSStatus audioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID) {
  const OSStatus status = sim::World::shared().perform(
      {"AudioDeviceStop", Json{{"device", device}}}, [&](WorldState& s, Json& args) {
        const std::optional<std::uint64_t> number = IOProcRegistry::shared().find(device, procID);
        if (number) args["proc"] = *number;
        OSStatus answer = scripted(s, "AudioDeviceStop").value_or(0);
        if (answer == 0 && !number) answer = kAudioHardwareIllegalOperationError;
        args["status"] = answer;
        return answer;
      });
  // Outside the world's lock: a cycle under way reads the world.
  if (status == 0) {
    if (auto pump = IOProcRegistry::shared().takePump(procID)) pump->stop();
  }
  return status;
}

OSStatus audioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) {
  std::unique_ptr<AudioDeviceIOProc> removed;
  const OSStatus status = sim::World::shared().perform(
      {"AudioDeviceDestroyIOProcID", Json{{"device", device}}}, [&](WorldState& s, Json& args) {
        const std::optional<std::uint64_t> number = IOProcRegistry::shared().find(device, procID);
        if (number) args["proc"] = *number;
        OSStatus answer = scripted(s, "AudioDeviceDestroyIOProcID").value_or(0);
        if (answer == 0 && !number) answer = kAudioHardwareIllegalOperationError;
        if (answer == 0) removed = IOProcRegistry::shared().remove(procID);
        args["status"] = answer;
        return answer;
      });
  if (removed && removed->pump) removed->pump->stop();
  return status;
}

CATapDescription CATapDescription::stereoGlobalTapButExcludeProcesses(
    std::vector<AudioObjectID> processes) {
  CATapDescription description;
  description.excludedProcesses = std::move(processes);
  description.uuid = common::uuidString();
  return description;
}

OSStatus audioHardwareCreateProcessTap(const CATapDescription& description, AudioObjectID& tapID) {
  requireTapSystem("AudioHardwareCreateProcessTap");
  return sim::World::shared().perform(
      {"AudioHardwareCreateProcessTap",
       Json{{"uuid", description.uuid},
            {"name", description.name},
            {"private", description.isPrivate},
            {"muteBehavior", static_cast<int>(description.muteBehavior)},
            {"stereoMixdown", description.stereoMixdown},
            {"excludedProcesses", description.excludedProcesses}}},
      [&](WorldState& s, Json& args) {
        const OSStatus status = scripted(s, "AudioHardwareCreateProcessTap").value_or(0);
        if (status == 0) {
          sim::ProcessTapRecord tap;
          tap.id = s.audio.newObjectID();
          tap.uuid = description.uuid;
          tap.name = description.name;
          tap.isPrivate = description.isPrivate;
          tap.muteBehavior = static_cast<int>(description.muteBehavior);
          s.audio.processTaps.push_back(tap);
          tapID = tap.id;
          args["tap"] = tap.id;
        }
        args["status"] = status;
        return status;
      });
}

OSStatus audioHardwareDestroyProcessTap(AudioObjectID tapID) {
  requireTapSystem("AudioHardwareDestroyProcessTap");
  return destroyObject("AudioHardwareDestroyProcessTap", "tap", tapID,
                       &sim::AudioState::processTaps);
}

OSStatus audioHardwareCreateAggregateDevice(const PropertyValue& description,
                                            AudioObjectID& deviceID) {
  return sim::World::shared().perform(
      {"AudioHardwareCreateAggregateDevice", Json{{"description", description}}},
      [&](WorldState& s, Json& args) {
        OSStatus status = scripted(s, "AudioHardwareCreateAggregateDevice").value_or(0);
        const bool wellFormed = description.is_object() &&
                                description.contains(kAudioAggregateDeviceUIDKey) &&
                                description[kAudioAggregateDeviceUIDKey].is_string();
        if (status == 0 && !wellFormed) status = kAudioHardwareIllegalOperationError;
        if (status == 0) {
          sim::AggregateDeviceRecord aggregate;
          aggregate.id = s.audio.newObjectID();
          aggregate.uid = description[kAudioAggregateDeviceUIDKey].get<std::string>();
          if (description.contains(kAudioAggregateDeviceNameKey) &&
              description[kAudioAggregateDeviceNameKey].is_string()) {
            aggregate.name = description[kAudioAggregateDeviceNameKey].get<std::string>();
          }
          const auto taps = description.find(kAudioAggregateDeviceTapListKey);
          if (taps != description.end() && taps->is_array()) {
            for (const PropertyValue& tap : *taps) {
              if (tap.is_object() && tap.contains(kAudioSubTapUIDKey) &&
                  tap[kAudioSubTapUIDKey].is_string()) {
                aggregate.tapUUIDs.push_back(tap[kAudioSubTapUIDKey].get<std::string>());
              }
            }
          }
          aggregate.description = description;
          s.audio.aggregateDevices.push_back(aggregate);
          deviceID = aggregate.id;
          args["device"] = aggregate.id;
        }
        args["status"] = status;
        return status;
      });
}

OSStatus audioHardwareDestroyAggregateDevice(AudioObjectID deviceID) {
  return destroyObject("AudioHardwareDestroyAggregateDevice", "device", deviceID,
                       &sim::AudioState::aggregateDevices);
}

}  // namespace platform
