#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/process_table.h"
#include "platform/runtime_functions.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"
#include "platform/window_list.h"
#include "platform/workspace.h"

namespace platform {
namespace {

using sim::Json;

Json run(const Json& command) { return sim::World::shared().execute(command); }
Json run(const char* command) { return run(Json::parse(command)); }
Json entries() { return run(Json{{"op", "log"}})["entries"]; }

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::World::shared().load(Json::object()); }
};

TEST_F(HookTest, FiresOnceOnTheNthMatchingCallBeforeTheCallReadsTheWorld) {
  EXPECT_EQ(run(R"({"op": "hook", "when": {"call": "processBsdInfo", "pid": 4242, "nth": 2},
                    "then": [{"op": "replaceProcess", "pid": 4242, "startTime": 1.8e9}]})"),
            Json::parse(R"({"ok": true, "hook": 1})"));
  BsdProcessInfo info;
  processBsdInfo(4343, info);  // another pid: not counted
  processBsdInfo(4242, info);
  EXPECT_EQ(info.startSeconds, 1765000000u);
  processBsdInfo(4242, info);
  EXPECT_EQ(info.startSeconds, 1800000000u);
  run(R"({"op": "set", "path": "/processes/4242/startTime", "value": 5})");
  processBsdInfo(4242, info);
  EXPECT_EQ(info.startSeconds, 5u);  // gone once it fired

  const Json log = entries();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2],
            Json::parse(R"({"seq": 2, "call": "hook", "hook": 1, "trigger": "processBsdInfo"})"));
  EXPECT_EQ(log[3], Json::parse(R"({"seq": 3, "call": "processBsdInfo", "pid": 4242})"));
}

TEST_F(HookTest, RepeatFiresOnEveryMatchingCallFromTheNthOn) {
  run(R"({"op": "hook", "when": {"call": "runtimeFunctionAvailable", "nth": 2}, "repeat": true,
          "then": [{"op": "set", "path": "/missingFunctions/-", "value": "F"}]})");
  std::vector<bool> available;
  for (int i = 0; i < 4; ++i) available.push_back(runtimeFunctionAvailable("F"));
  EXPECT_EQ(available, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(sim::World::shared().dump()["missingFunctions"], Json::array({"F", "F", "F"}));
}

TEST_F(HookTest, PropertyReadsOfAnApplicationAreHookable) {
  const RunningApplication notes = runningApplication(4242).value();
  run(R"({"op": "hook", "when": {"call": "isTerminated", "pid": 4242},
          "then": [{"op": "quit", "pid": 4242}]})");
  EXPECT_FALSE(runningApplication(4343)->isTerminated());
  EXPECT_TRUE(notes.isTerminated());
}

TEST_F(HookTest, AppliesAllItsCommandsOrNoneAndCanInstallHooks) {
  run(R"({"op": "hook", "when": {"call": "copyWindowInfo"},
          "then": [{"op": "set", "path": "/windows/77/title", "value": "Half"},
                   {"op": "closeWindow", "id": 99}]})");
  run(R"({"op": "hook", "when": {"call": "copyWindowInfo", "nth": 2},
          "then": [{"op": "set", "path": "/windows/77/title", "value": "Moved"},
                   {"op": "quit", "pid": 4343},
                   {"op": "hook", "when": {"call": "copyWindowInfo"},
                    "then": [{"op": "closeWindow", "id": 77}]}]})");
  auto titles = [] {
    std::vector<std::string> result;
    const std::vector<PropertyValue> list = copyWindowInfo(windowlist::kAll, 0).value();
    for (const PropertyValue& entry : list) {
      result.push_back(entry.value(windowlist::kName, ""));
    }
    return result;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"Start Page", "Todo"}));  // hook 1 failed whole
  EXPECT_EQ(titles(), (std::vector<std::string>{"Moved"}));  // hook 2; hook 3 counts from here
  EXPECT_EQ(titles(), std::vector<std::string>{});
  const Json log = entries();
  EXPECT_EQ(log[0],
            Json::parse(R"({"seq": 0, "call": "hook", "hook": 1, "trigger": "copyWindowInfo",
                                     "error": "closeWindow: no window 99"})"));
  EXPECT_EQ(log[2]["hook"], 2);
  EXPECT_EQ(log[4]["hook"], 3);
}

TEST_F(HookTest, RefusesMalformedHooks) {
  const struct {
    const char* hook;
    const char* error;
  } cases[] = {
      {R"({"op": "hook", "then": []})", "hook: missing \"when\""},
      {R"({"op": "hook", "when": {"call": "CGWindowListCopyWindowInfo"}})",
       "hook: unknown call \"CGWindowListCopyWindowInfo\""},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo", "nth": 0}})",
       "hook: \"nth\" must be an integer from 1"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo", "count": 2}})",
       "hook: unknown key \"when/count\""},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "then": {"op": "quit"}})",
       "hook: \"then\" must be an array of commands"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "then": [{"op": "dump"}]})",
       "dump: not allowed in a hook"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "then": [{"op": "quit"}]})",
       "quit: missing \"pid\""},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "then": [{"op": "press"}]})",
       "press: not allowed in a hook"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "delay": -2})",
       "hook: \"delay\" must be a number of seconds >= 0"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "repeat": 1})",
       "hook: \"repeat\" must be a boolean"},
      {R"({"op": "hook", "when": {"call": "copyWindowInfo"},
           "then": [{"op": "holdClocks", "held": true}]})",
       "holdClocks: not allowed in a hook"},
  };
  for (const auto& c : cases) {
    const Json answer = run(c.hook);
    EXPECT_EQ(answer["ok"], false) << c.hook;
    EXPECT_EQ(answer.value("error", "").rfind(c.error, 0), 0u) << c.hook << " -> " << answer;
  }
  copyWindowInfo(windowlist::kAll, 0);
  EXPECT_EQ(entries().size(), 1u);  // nothing was installed
}

TEST_F(HookTest, DelayHoldsTheCallWithTheWorldLiveUntilTheClocksAdvance) {
  run(R"({"op": "hook", "when": {"call": "copyWindowInfo"}, "delay": 30,
          "then": [{"op": "set", "path": "/windows/77/title", "value": "Held"}]})");
  std::atomic<bool> returned{false};
  std::optional<std::vector<PropertyValue>> list;
  std::thread caller([&] {
    list = copyWindowInfo(windowlist::kAll, 0);
    returned = true;
  });
  ASSERT_TRUE(sim::runtime::testing::eventually([&] { return !entries().empty(); }, 10));
  EXPECT_EQ(entries(), Json::parse(R"([{"seq": 0, "call": "hook", "hook": 1,
                                          "trigger": "copyWindowInfo", "delay": 30}])"));
  // Held: the world answers and changes meanwhile; the call then reads what it finds.
  EXPECT_EQ(run(R"({"op": "set", "path": "/windows/88/title", "value": "Late"})")["ok"], true);
  EXPECT_FALSE(returned);
  EXPECT_EQ(run(R"({"op": "advance", "seconds": 30})"), (Json{{"ok", true}}));
  caller.join();
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0][windowlist::kName], "Late");
  EXPECT_EQ((*list)[1][windowlist::kName], "Held");
  EXPECT_EQ(entries().back()["call"], "copyWindowInfo");
}

}  // namespace
}  // namespace platform
