// "transcribe" when the system gives the program no more memory or descriptors: one error line of
// the program's own failure, never a crash or the input blamed.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

std::vector<std::string> transcribeWeather() {
  return {"transcribe", "--input", weatherRecording(), "--locale", "en_US"};
}

// One run of the weather recording on each engine under the limit.
struct Engine {
  std::string name;
  std::string os;
  std::string outOfMemory;  // the line when memory runs out
};
const std::vector<Engine> kEngines{
    {"recognizer", "14.5", errorLine("unavailable", "Recognition ran out of memory.")},
    {"analyzer", "26.0",
     errorLine("unavailable", "Memory ran out before the request could finish.")}};

Finished runLimited(const std::string& os, const std::string& assets, int resource, rlim_t limit) {
  harness::ProgramOptions options = vocalen(transcribeWeather(), onSystem(os), assets);
  options.limits[resource] = limit;
  // Each thread's stack is reserved out of the address space: kept small, however many threads
  // a loaded machine has the runtime start, memory runs out in the decoder and not in starting
  // one of them.
  if (resource == RLIMIT_AS) options.limits[RLIMIT_STACK] = 1 << 20;
  // Every descriptor from 3 up to the limit is the program's, whatever the test inherited there.
  if (resource == RLIMIT_NOFILE) options.descriptor3 = harness::Descriptor3::closed;
  harness::Program program(options);
  return readToEnd(program);
}

TEST(ShortResourcesTest, MemoryRunningOutInTheDecoderIsOneErrorLine) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  TemporaryDirectory assets;
  installModel(assets.path());
  // Room for the program and not for the model, which runs out at different places in it.
  for (const rlim_t megabytes : {rlim_t{96}, rlim_t{160}}) {
    for (const Engine& engine : kEngines) {
      SCOPED_TRACE(engine.name + " " + std::to_string(megabytes) + " MiB");
      const Finished finished = runLimited(engine.os, assets.path(), RLIMIT_AS, megabytes << 20);
      EXPECT_EQ(finished.lines, std::vector<std::string>{engine.outOfMemory})
          << finished.standardError;
      EXPECT_EQ(finished.exitStatus, 1) << finished.standardError;
    }
  }
}

TEST(ShortResourcesTest, DescriptorsRunningOutAreTheProgramsFailureNotBadInput) {
  if (harness::sanitizerNeeds(RLIMIT_NOFILE)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  TemporaryDirectory assets;
  installModel(assets.path());
  // From too few to open the recording on to too few for the model's store.
  for (const rlim_t descriptors : {rlim_t{5}, rlim_t{6}, rlim_t{7}, rlim_t{8}}) {
    for (const Engine& engine : kEngines) {
      SCOPED_TRACE(engine.name + " " + std::to_string(descriptors) + " descriptors");
      const Finished finished = runLimited(engine.os, assets.path(), RLIMIT_NOFILE, descriptors);
      ASSERT_EQ(finished.lines.size(), 1u) << finished.standardError;
      const Json line = Json::parse(finished.lines.front());
      if (line["type"] == "result") continue;  // enough for this engine
      EXPECT_EQ(line["code"], "unavailable") << line;
      EXPECT_NE(line["message"].get<std::string>().find(
                    "the program ran out of file descriptors (Too many open files)."),
                std::string::npos)
          << line;
      EXPECT_EQ(finished.exitStatus, 1);
    }
  }
  // The fewest: the recording itself cannot be opened.
  const Finished fewest = runLimited("26.0", assets.path(), RLIMIT_NOFILE, 5);
  EXPECT_EQ(fewest.lines, std::vector<std::string>{errorLine(
                              "unavailable", "Could not read audio from " + weatherRecording() +
                                                 ": the program ran out of file descriptors (Too "
                                                 "many open files).")});
}

}  // namespace
}  // namespace vocalen_e2e
