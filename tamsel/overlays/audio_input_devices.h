#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "platform/core_audio.h"

// The system's audio input devices, read from Core Audio's properties: the entries of the
// "audio-inputs" event and the device a UID names. Reads that fail give nothing; they never fail
// loudly.
//
// Thread-safety: stateless; any thread (Tamsel calls them on the main thread).

namespace tamsel {

// The first device with input streams whose UID is exactly uid; none when there is none.
std::optional<platform::AudioObjectID> audioInputDeviceID(const std::string& uid);

// One {"id", "name", "bluetooth", "default"} entry per device with input streams and a UID, in
// the system's device order. Possibly empty.
common::Json listAudioInputDevices();

}  // namespace tamsel
