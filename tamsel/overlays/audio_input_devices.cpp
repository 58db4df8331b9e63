#include "tamsel/overlays/audio_input_devices.h"

#include <cstdint>
#include <vector>

namespace tamsel {

namespace {

using platform::AudioObjectID;

platform::AudioObjectPropertyAddress address(
    std::uint32_t selector, std::uint32_t scope = platform::kAudioObjectPropertyScopeGlobal) {
  return {selector, scope, platform::kAudioObjectPropertyElementMain};
}

// A fixed-size value of an object's global property, or none.
template <class Value>
std::optional<Value> readAudioProperty(AudioObjectID object, std::uint32_t selector) {
  Value value{};
  std::uint32_t size = sizeof(Value);
  if (platform::audioObjectGetPropertyData(object, address(selector), size, &value) != 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> readAudioString(AudioObjectID object, std::uint32_t selector) {
  std::optional<std::string> value;
  std::uint32_t size = platform::kAudioStringReferenceSize;
  if (platform::audioObjectGetStringPropertyData(object, address(selector), size, value) != 0) {
    return std::nullopt;
  }
  return value;
}

std::vector<AudioObjectID> audioDeviceIDs() {
  const auto devices = address(platform::kAudioHardwarePropertyDevices);
  std::uint32_t size = 0;
  if (platform::audioObjectGetPropertyDataSize(platform::kAudioObjectSystemObject, devices, size) !=
          0 ||
      size == 0) {
    return {};
  }
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  if (platform::audioObjectGetPropertyData(platform::kAudioObjectSystemObject, devices, size,
                                           ids.data()) != 0) {
    return {};
  }
  return ids;
}

bool audioDeviceHasInput(AudioObjectID id) {
  std::uint32_t size = 0;
  return platform::audioObjectGetPropertyDataSize(id,
                                                  address(platform::kAudioDevicePropertyStreams,
                                                          platform::kAudioObjectPropertyScopeInput),
                                                  size) == 0 &&
         size != 0;
}

}  // namespace

std::optional<AudioObjectID> audioInputDeviceID(const std::string& uid) {
  for (const AudioObjectID id : audioDeviceIDs()) {
    if (audioDeviceHasInput(id) &&
        readAudioString(id, platform::kAudioDevicePropertyDeviceUID) == uid) {
      return id;
    }
  }
  return std::nullopt;
}

common::Json listAudioInputDevices() {
  const std::optional<AudioObjectID> defaultInput = readAudioProperty<AudioObjectID>(
      platform::kAudioObjectSystemObject, platform::kAudioHardwarePropertyDefaultInputDevice);
  common::Json devices = common::Json::array();
  for (const AudioObjectID id : audioDeviceIDs()) {
    if (!audioDeviceHasInput(id)) continue;
    const std::optional<std::string> uid =
        readAudioString(id, platform::kAudioDevicePropertyDeviceUID);
    if (!uid) continue;
    const std::uint32_t transport =
        readAudioProperty<std::uint32_t>(id, platform::kAudioDevicePropertyTransportType)
            .value_or(0);
    const std::optional<std::string> name = readAudioString(id, platform::kAudioObjectPropertyName);
    devices.push_back(
        common::Json{{"id", *uid},
                     {"name", name.value_or(*uid)},
                     {"bluetooth", transport == platform::kAudioDeviceTransportTypeBluetooth ||
                                       transport == platform::kAudioDeviceTransportTypeBluetoothLE},
                     {"default", defaultInput == id}});
  }
  return devices;
}

}  // namespace tamsel
