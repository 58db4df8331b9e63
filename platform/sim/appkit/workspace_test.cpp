#include "platform/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process_table.h"
#include "platform/runtime_functions.h"
#include "platform/sim/world/world.h"
#include "platform/window_list.h"

namespace platform {
namespace {

using sim::Json;

Json run(const Json& command) { return sim::World::shared().execute(command); }

std::vector<pid_t> pids(const std::vector<RunningApplication>& apps) {
  std::vector<pid_t> result;
  for (const RunningApplication& app : apps) result.push_back(app.processIdentifier());
  return result;
}

std::vector<std::uint32_t> windowIds() {
  std::vector<std::uint32_t> ids;
  const std::vector<PropertyValue> list = copyWindowInfo(windowlist::kAll, 0).value();
  for (const PropertyValue& entry : list) {
    ids.push_back(entry[windowlist::kNumber].get<std::uint32_t>());
  }
  return ids;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::World::shared().load(Json::object()); }
};

TEST_F(WorkspaceTest, ListsScenarioAppsInOrderThenThisProgram) {
  sim::World::shared().load(Json::parse(R"({"apps": [
    {"pid": 4343, "bundleId": "com.example.browser", "name": "Browser"},
    {"pid": 4242, "terminated": true},
    {"pid": 5000, "bundleId": null, "name": null, "bundlePath": null, "activationPolicy": "accessory"}]})"));
  const std::vector<RunningApplication> apps = runningApplications();
  EXPECT_EQ(pids(apps), (std::vector<pid_t>{4343, 4242, 5000, getpid()}));
  // Ending while the list is read: listed, but no longer found by pid.
  EXPECT_TRUE(apps[1].isTerminated());
  EXPECT_FALSE(runningApplication(4242));
  EXPECT_FALSE(apps[2].bundleIdentifier());
  EXPECT_FALSE(apps[2].localizedName());
  EXPECT_FALSE(apps[2].bundlePath());
  EXPECT_FALSE(apps[2].executablePath());
  EXPECT_EQ(apps[2].activationPolicy(), ActivationPolicy::accessory);

  const RunningApplication& self = apps[3];
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = std::filesystem::path(executable).filename().string();
  EXPECT_EQ(self.bundleIdentifier(), "com.kiv." + name);
  EXPECT_EQ(self.localizedName(), name);
  EXPECT_EQ(self.executablePath(), executable);
  EXPECT_EQ(self.activationPolicy(), ActivationPolicy::accessory);
  EXPECT_TRUE(runningApplication(getpid()) == self);

  EXPECT_EQ(runningApplication(4343)->bundlePath(), "/Applications/Notes.app");  // field default
  EXPECT_EQ(frontmostApplication()->processIdentifier(), 4343);
  run(Json{{"op", "set"}, {"path", "/foreground/pid"}, {"value", 777}});
  EXPECT_FALSE(frontmostApplication());

  const Json log = run(Json{{"op", "log"}})["entries"];
  ASSERT_EQ(log.size(), 6u);  // property reads are not recorded
  EXPECT_EQ(log[0], Json::parse(R"({"seq": 0, "call": "runningApplications"})"));
  EXPECT_EQ(log[1], Json::parse(R"({"seq": 1, "call": "runningApplication", "pid": 4242})"));
  EXPECT_EQ(log[4]["call"], "frontmostApplication");
}

TEST_F(WorkspaceTest, QuitEndsTheInstanceItsProcessAndItsWindows) {
  const RunningApplication notes = runningApplication(4242).value();
  ASSERT_EQ(run(Json{{"op", "quit"}, {"pid", 4242}}), (Json{{"ok", true}}));

  EXPECT_TRUE(notes.isTerminated());
  EXPECT_EQ(notes.localizedName(), "Notes");  // an ended instance still says what it was
  EXPECT_EQ(notes.executablePath(), "/Applications/Notes.app/Contents/MacOS/Notes");
  EXPECT_FALSE(runningApplication(4242));
  EXPECT_EQ(pids(runningApplications()), (std::vector<pid_t>{4343, getpid()}));
  BsdProcessInfo info;
  EXPECT_EQ(processBsdInfo(4242, info), 0);
  EXPECT_EQ(windowIds(), std::vector<std::uint32_t>{88});
  EXPECT_EQ(run(Json{{"op", "set"}, {"path", "/elements/save/value"}, {"value", "x"}})["error"],
            "set: no element \"save\"");
  EXPECT_EQ(run(Json{{"op", "quit"}, {"pid", getpid()}})["ok"], false);
}

TEST_F(WorkspaceTest, ReplaceProcessKeepsThePidWithALaterStartAndANewInstance) {
  const RunningApplication before = runningApplication(4242).value();
  BsdProcessInfo info;
  ASSERT_EQ(processBsdInfo(4242, info), kBsdProcessInfoSize);
  EXPECT_EQ(info.startSeconds, 1765000000u);
  EXPECT_EQ(info.startMicroseconds, 250000u);
  EXPECT_EQ(info.uid, geteuid());

  ASSERT_EQ(run(Json{{"op", "replaceProcess"}, {"pid", 4242}})["ok"], true);
  BsdProcessInfo later;
  ASSERT_EQ(processBsdInfo(4242, later), kBsdProcessInfoSize);
  EXPECT_GT(later.startSeconds, info.startSeconds);

  ASSERT_EQ(run(Json{{"op", "replaceProcess"}, {"pid", 4242}, {"startTime", 1.8e9}})["ok"], true);
  ASSERT_EQ(processBsdInfo(4242, later), kBsdProcessInfoSize);
  EXPECT_EQ(later.startSeconds, 1800000000u);
  EXPECT_EQ(later.startMicroseconds, 0u);

  EXPECT_TRUE(before.isTerminated());
  const RunningApplication after = runningApplication(4242).value();
  EXPECT_FALSE(after.isTerminated());
  EXPECT_FALSE(after == before);
  EXPECT_EQ(after.bundleIdentifier(), before.bundleIdentifier());
  EXPECT_EQ(windowIds(), (std::vector<std::uint32_t>{88, 77}));
}

TEST_F(WorkspaceTest, CloseWindowRemovesItAndItsElementsOnly) {
  ASSERT_EQ(run(Json{{"op", "closeWindow"}, {"id", 77}}), (Json{{"ok", true}}));
  EXPECT_EQ(windowIds(), std::vector<std::uint32_t>{88});
  const Json dumped = sim::World::shared().dump();
  EXPECT_EQ(dumped["apps"][0]["ui"]["children"], Json::array());
  EXPECT_EQ(dumped["apps"][1]["ui"]["children"].size(), 1u);
  EXPECT_FALSE(runningApplication(4242)->isTerminated());
  EXPECT_EQ(run(Json{{"op", "set"}, {"path", "/elements/field/value"}, {"value", "x"}})["ok"],
            false);
  EXPECT_EQ(run(Json{{"op", "closeWindow"}, {"id", 77}})["error"], "closeWindow: no window 77");
}

TEST_F(WorkspaceTest, ProcessTableAnswersWorldProcessesAndThisProgramForReal) {
  sim::World::shared().load(Json::parse(R"({"processes": [
      {"pid": 4242, "uid": 0, "startTime": 1765000000.9999996, "executable": null}]})"));
  BsdProcessInfo info;
  ASSERT_EQ(processBsdInfo(4242, info), kBsdProcessInfoSize);
  EXPECT_EQ(info.startSeconds, 1765000001u);  // rounded to the next second, not 1000000 us
  EXPECT_EQ(info.startMicroseconds, 0u);
  EXPECT_EQ(info.uid, 0u);
  std::string path = "stale";
  EXPECT_EQ(processPath(4242, path), 0);
  EXPECT_EQ(path, "");
  // Named by an app only: a process under its bundle.
  const int length = processPath(4343, path);
  EXPECT_EQ(path, "/Applications/Browser.app/Contents/MacOS/Browser");
  EXPECT_EQ(length, static_cast<int>(path.size()));
  EXPECT_EQ(processBsdInfo(getppid(), info), 0);

  BsdProcessInfo self;
  ASSERT_EQ(processBsdInfo(getpid(), self), kBsdProcessInfoSize);
  EXPECT_EQ(self.uid, geteuid());
  EXPECT_EQ(self.parentPid, getppid());
  EXPECT_LE(self.startSeconds, static_cast<std::uint64_t>(time(nullptr)));
  EXPECT_GT(self.startSeconds, static_cast<std::uint64_t>(time(nullptr)) - 3600);
  const int selfLength = processPath(getpid(), path);
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(selfLength, static_cast<int>(path.size()));

  const Json log = run(Json{{"op", "log"}})["entries"];
  EXPECT_EQ(log[0], Json::parse(R"({"seq": 0, "call": "processBsdInfo", "pid": 4242})"));
  EXPECT_EQ(log[1], Json::parse(R"({"seq": 1, "call": "processPath", "pid": 4242})"));
}

TEST_F(WorkspaceTest, RuntimeFunctionsAreThereUnlessListedMissing) {
  run(Json{{"op", "set"}, {"path", "/missingFunctions"}, {"value", {"GetFrontProcess"}}});
  EXPECT_FALSE(runtimeFunctionAvailable("GetFrontProcess"));
  EXPECT_TRUE(runtimeFunctionAvailable("SLSDisableUpdate"));
  EXPECT_EQ(
      run(Json{{"op", "log"}})["entries"][0],
      Json::parse(R"({"seq": 0, "call": "runtimeFunctionAvailable", "name": "GetFrontProcess"})"));
}

}  // namespace
}  // namespace platform
