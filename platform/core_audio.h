#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/property_value.h"
#include "platform/queue.h"

// Core Audio's hardware layer: audio objects and their properties (the system object, devices),
// IO procedures that a device calls with each cycle's buffers, process taps that capture what
// processes play, and private aggregate devices built over taps.
//
// Every call answers a status: 0 when it worked, else one of the system's error codes (a
// four-character code read as a signed 32-bit number). Thread-safety: every function may be called
// from any thread. An IO block runs on the queue it was created with, one cycle at a time.

namespace platform {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;

// A four-character code ('dIn ') as the 32-bit number Core Audio uses.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError =
    static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError =
    static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareBadObjectError =
    static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError =
    static_cast<OSStatus>(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareBadDeviceError =
    static_cast<OSStatus>(fourCharCode("!dev"));

// Property selectors, scopes and the main element.
inline constexpr std::uint32_t kAudioHardwarePropertyDefaultInputDevice = fourCharCode("dIn ");
inline constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCharCode("dev#");
inline constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
inline constexpr std::uint32_t kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr std::uint32_t kAudioDevicePropertyTransportType = fourCharCode("tran");
inline constexpr std::uint32_t kAudioDevicePropertyStreams = fourCharCode("stm#");
inline constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

// Transport types.
inline constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetoothLE = fourCharCode("blea");

struct AudioObjectPropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = kAudioObjectPropertyScopeGlobal;
  std::uint32_t element = kAudioObjectPropertyElementMain;
};

// The size in bytes of the property's value into size. Fails with kAudioHardwareBadObjectError
// for an unknown object, kAudioHardwareUnknownPropertyError for a property it does not have.
OSStatus audioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        std::uint32_t& size);

// Reads a fixed-size property value (numbers, object ids, arrays of them) into data, which holds
// ioSize bytes; ioSize becomes the bytes written. Fails as above, and with
// kAudioHardwareBadPropertySizeError when the buffer is too small for one value.
OSStatus audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::uint32_t& ioSize, void* data);

// The size of one string reference: what ioSize must be for a string property.
inline constexpr std::uint32_t kAudioStringReferenceSize = 8;

// Reads a string property (the system hands out a string reference). value becomes the string, or
// stays none when the system answers a null reference. Fails as audioObjectGetPropertyData(), and
// with kAudioHardwareBadPropertySizeError when ioSize is not kAudioStringReferenceSize.
OSStatus audioObjectGetStringPropertyData(AudioObjectID object,
                                          const AudioObjectPropertyAddress& address,
                                          std::uint32_t& ioSize, std::optional<std::string>& value);

// One buffer of an IO cycle: interleaved 32-bit float samples of numberChannels channels.
struct AudioBuffer {
  std::uint32_t numberChannels = 0;
  std::uint32_t dataByteSize = 0;
  void* data = nullptr;  // null: the buffer carries no data
};
using AudioBufferList = std::vector<AudioBuffer>;

struct AudioTimeStamp {
  double sampleTime = 0;
  std::uint64_t hostTime = 0;  // platform uptime in nanoseconds
};

// Called once per IO cycle with the device's input (one buffer per input stream) and its output
// buffers to fill. The buffers are valid only during the call.
using AudioDeviceIOBlock = std::function<void(
    const AudioTimeStamp& now, const AudioBufferList& input, const AudioTimeStamp& inputTime,
    AudioBufferList& output, const AudioTimeStamp& outputTime)>;

// An IO procedure registered on a device; null is none.
struct AudioDeviceIOProc;
using AudioDeviceIOProcID = AudioDeviceIOProc*;

// Registers the block on the device, to run on queue. On success procID names it; it may still be
// null. Fails with kAudioHardwareBadDeviceError for an unknown device.
OSStatus audioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID& procID, AudioObjectID device,
                                            Queue& queue, AudioDeviceIOBlock block);
// Starts the device's IO cycles for the procedure.
OSStatus audioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID);
// Stops them: when it returns, no call of the block is under way or to come (unless called from
// the block's own queue, where the running call finishes).
OSStatus audioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID);
// Unregisters the procedure (stopping it first).
OSStatus audioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID);

// What a process tap captures and how.
enum class TapMuteBehavior : int { unmuted = 0, muted = 1, mutedWhenTapped = 2 };
struct CATapDescription {
  // A stereo mixdown of what every process plays, except the given processes (audio object ids of
  // processes). Gets a fresh UUID.
  static CATapDescription stereoGlobalTapButExcludeProcesses(std::vector<AudioObjectID> processes);

  std::vector<AudioObjectID> excludedProcesses;
  bool stereoMixdown = true;
  bool isPrivate = false;  // visible only to this process
  TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
  std::string name;
  std::string uuid;  // its own, in the 36-character form
};

// Process taps and aggregate devices: macOS 14.2 and later only. REQUIRES:
// isOperatingSystemAtLeast({14, 2, 0}).
OSStatus audioHardwareCreateProcessTap(const CATapDescription& description, AudioObjectID& tapID);
OSStatus audioHardwareDestroyProcessTap(AudioObjectID tapID);

// The aggregate-device description's keys, and those of each entry of its tap list.
inline constexpr const char* kAudioAggregateDeviceNameKey = "name";
inline constexpr const char* kAudioAggregateDeviceUIDKey = "uid";
inline constexpr const char* kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char* kAudioAggregateDeviceIsStackedKey = "stacked";
inline constexpr const char* kAudioAggregateDeviceTapAutoStartKey = "tapautostart";
inline constexpr const char* kAudioAggregateDeviceTapListKey = "taps";
inline constexpr const char* kAudioSubTapUIDKey = "uid";
inline constexpr const char* kAudioSubTapDriftCompensationKey = "drift";

// Makes an aggregate device from the description dictionary.
OSStatus audioHardwareCreateAggregateDevice(const PropertyValue& description,
                                            AudioObjectID& deviceID);
OSStatus audioHardwareDestroyAggregateDevice(AudioObjectID deviceID);

}  // namespace platform
