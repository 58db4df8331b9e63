#include "platform/core_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/semaphore.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;

TEST(AudioScenario, IsReadStrictlyAndDumpedBack) {
  const struct {
    Json audio;
    const char* error;
  } refused[] = {
      {Json{{"devices", Json::array({Json{{"id", 1}}})}}, "/audio/devices/0/id"},
      {Json{{"devices", Json::array({Json{{"id", 5}}, Json{{"id", 5}}})}},
       "/audio/devices/1/id: duplicate 5"},
      {Json{{"devices", Json::array({Json{{"transport", "usb"}}})}},
       "/audio/devices/0/transport: expected a four-character code"},
      {Json{{"systemOutput", Json{{"sine", 1}, {"phase", 2}}}}, "/audio/systemOutput/phase"},
      {Json{{"systemOutput", Json{{"file", "/nonexistent.wav"}}}},
       "/audio/systemOutput/file: cannot read /nonexistent.wav"},
      {Json{{"failingCalls", Json{{"AudioDeviceStart", 0}}}},
       "/audio/failingCalls/AudioDeviceStart"},
      {Json{{"failingCalls", Json{{"copyWindowInfo", 1}}}}, "/audio/failingCalls/copyWindowInfo"},
      {Json{{"microphonePrompt", "later"}}, "/audio/microphonePrompt"},
      {Json{{"volume", 1}}, "/audio/volume: unknown key"},
  };
  for (const auto& c : refused) {
    try {
      sim::World::shared().load(Json{{"audio", c.audio}});
      ADD_FAILURE() << c.audio << " was read";
    } catch (const sim::ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
  const Json audio{
      {"devices", Json::array({Json{{"id", 9},
                                    {"uid", nullptr},
                                    {"name", "Line In"},
                                    {"transport", "usb "},
                                    {"inputChannels", 2},
                                    {"outputChannels", 0},
                                    {"sampleRate", 44100},
                                    {"bufferFrames", 441},
                                    {"signal", Json{{"sine", 0.5}, {"frequency", 441}}}}})},
      {"defaultInput", 9},
      {"systemOutput", Json{{"constant", 0.25}}},
      {"microphonePrompt", "ignore"},
      {"microphonePromptDelay", 2},
      {"failingCalls", Json{{"AudioDeviceStart", -50}}},
      {"engineStartError", "busy"},
      {"processTaps", Json::array()},
      {"aggregateDevices", Json::array()}};
  sim::World::shared().load(Json{{"audio", audio}});
  EXPECT_EQ(sim::World::shared().dump()["audio"], audio);
}

// Reads a list of 32-bit values of the system object.
std::vector<std::uint32_t> systemValues(std::uint32_t selector) {
  const AudioObjectPropertyAddress address{selector};
  std::uint32_t size = 0;
  EXPECT_EQ(audioObjectGetPropertyDataSize(kAudioObjectSystemObject, address, size), 0);
  std::vector<std::uint32_t> values(size / 4);
  EXPECT_EQ(audioObjectGetPropertyData(kAudioObjectSystemObject, address, size, values.data()), 0);
  return values;
}

TEST(CoreAudio, DevicesAnswerTheirPropertiesAndUnknownOnesFail) {
  sim::World::shared().load(
      Json{{"audio",
            {{"devices", Json::array({Json{{"id", 7}, {"uid", "A"}, {"name", nullptr}},
                                      Json{{"id", 8},
                                           {"uid", nullptr},
                                           {"inputChannels", 0},
                                           {"outputChannels", 2},
                                           {"transport", "blue"}}})},
             {"defaultInput", 8}}}});
  EXPECT_EQ(systemValues(kAudioHardwarePropertyDevices), (std::vector<std::uint32_t>{7, 8}));
  // The default names a device without input: there is none.
  EXPECT_EQ(systemValues(kAudioHardwarePropertyDefaultInputDevice),
            (std::vector<std::uint32_t>{kAudioObjectUnknown}));

  std::optional<std::string> text;
  std::uint32_t size = kAudioStringReferenceSize;
  EXPECT_EQ(audioObjectGetStringPropertyData(7, {kAudioDevicePropertyDeviceUID}, size, text), 0);
  EXPECT_EQ(text, "A");
  EXPECT_EQ(audioObjectGetStringPropertyData(7, {kAudioObjectPropertyName}, size, text),
            kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(audioObjectGetStringPropertyData(8, {kAudioDevicePropertyDeviceUID}, size, text),
            kAudioHardwareUnknownPropertyError);
  size = 4;
  EXPECT_EQ(audioObjectGetStringPropertyData(7, {kAudioDevicePropertyDeviceUID}, size, text),
            kAudioHardwareBadPropertySizeError);
  std::uint32_t transport = 0;
  size = 4;
  EXPECT_EQ(audioObjectGetPropertyData(8, {kAudioDevicePropertyTransportType}, size, &transport),
            0);
  EXPECT_EQ(transport, kAudioDeviceTransportTypeBluetooth);
  std::uint32_t streams = 0;
  EXPECT_EQ(audioObjectGetPropertyDataSize(
                7, {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput}, streams),
            0);
  EXPECT_EQ(streams, 4u);
  EXPECT_EQ(audioObjectGetPropertyDataSize(
                8, {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput}, streams),
            0);
  EXPECT_EQ(streams, 0u);
  EXPECT_EQ(audioObjectGetPropertyDataSize(99, {kAudioDevicePropertyDeviceUID}, streams),
            kAudioHardwareBadObjectError);
}

TEST(CoreAudio, AnIOProcedureRunsOnItsQueueAtTheDevicesPaceUntilStopped) {
  sim::World::shared().load(
      Json{{"audio",
            {{"devices", Json::array({Json{{"id", 7},
                                           {"inputChannels", 2},
                                           {"sampleRate", 1000},
                                           {"bufferFrames", 100},
                                           {"signal", Json{{"constant", 0.25}}}}})}}}});
  Queue queue("audio.test");
  std::atomic<int> cycles{0};
  std::atomic<bool> offQueue{false};
  std::atomic<bool> wrongData{false};
  Semaphore third;  // the cycles run on the queue, after the clock moved
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(audioDeviceCreateIOProcIDWithBlock(
                proc, 7, queue,
                [&](const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp&,
                    AudioBufferList&, const AudioTimeStamp&) {
                  offQueue = offQueue || !queue.isCurrent();
                  const bool shaped = input.size() == 1 && input[0].numberChannels == 2 &&
                                      input[0].dataByteSize == 100 * 2 * 4;
                  const float* samples =
                      shaped ? static_cast<const float*>(input[0].data) : nullptr;
                  wrongData = wrongData || !samples || samples[0] != 0.25f || samples[199] != 0.25f;
                  if (++cycles == 3) third.signal();
                }),
            0);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(cycles, 0);  // nothing before the start
  ASSERT_EQ(audioDeviceStart(7, proc), 0);
  sim::advanceClocks(0.35);  // three cycles of 0.1 s
  ASSERT_TRUE(third.waitFor(10));
  ASSERT_EQ(audioDeviceStop(7, proc), 0);
  const int stopped = cycles;
  EXPECT_GE(stopped, 3);
  sim::advanceClocks(1);
  queue.sync([] {});
  EXPECT_EQ(cycles, stopped);  // none after the stop
  EXPECT_FALSE(offQueue);
  EXPECT_FALSE(wrongData);
  EXPECT_EQ(audioDeviceDestroyIOProcID(7, proc), 0);
  EXPECT_EQ(audioDeviceStart(7, proc), kAudioHardwareIllegalOperationError);
}

}  // namespace
}  // namespace platform
