#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/sim/world/world.h"
#include "platform/window_list.h"

namespace platform::sim {
namespace {

Json set(World& world, const char* path, const Json& value) {
  return world.execute(Json{{"op", "set"}, {"path", path}, {"value", value}});
}

// A set the default world refuses with a message holding error, changing nothing.
struct Refusal {
  const char* path;
  Json value;
  const char* error;
};

template <std::size_t N>
void expectRefused(const Refusal (&cases)[N]) {
  for (const auto& c : cases) {
    World world;
    const Json before = world.dump();
    const Json answer = set(world, c.path, c.value);
    EXPECT_EQ(answer["ok"], false) << c.path;
    EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos)
        << c.path << " -> " << answer.dump();
    EXPECT_EQ(world.dump(), before) << c.path;
  }
}

TEST(WorldSet, AddressesListEntriesByKeyAndElementsById) {
  const struct {
    const char* path;
    Json value;
    const char* dumped;  // where the value shows in the dump
  } cases[] = {
      {"/windows/77/bounds", Json::parse(R"({"x": 1, "y": 2, "width": 3, "height": 4})"),
       "/windows/1/bounds"},
      {"/windows/88/info/kCGWindowLayer", "zero", "/windows/0/info/kCGWindowLayer"},
      {"/apps/4242/name", "Notes 2", "/apps/0/name"},
      {"/apps/4343/bundleId", nullptr, "/apps/1/bundleId"},
      {"/processes/4242/startTime", 1765000500.5, "/processes/0/startTime"},
      {"/elements/save/value", "Saved", "/apps/0/ui/children/0/children/1/value"},
      {"/elements/notes/title", "Root", "/apps/0/ui/title"},
      {"/elements/start/attributes", Json{{"AXMain", true}}, "/apps/1/ui/children/0/attributes"},
      {"/permissions/accessibility", "denied", "/permissions/accessibility"},
      {"/permissions/prompts/screenRecording", "ignore", "/permissions/prompts/screenRecording"},
      {"/foreground/pid", 4242, "/foreground/pid"},
      {"/missingFunctions", Json::array({"SLSDisableUpdate"}), "/missingFunctions"},
      {"/system/locale", "fr_FR", "/system/locale"},
      {"/displays/1/scale", 1, "/displays/0/scale"},
      {"/windowListAvailable", false, "/windowListAvailable"},
  };
  for (const auto& c : cases) {
    World world;
    EXPECT_EQ(set(world, c.path, c.value), (Json{{"ok", true}})) << c.path;
    EXPECT_EQ(world.dump().at(Json::json_pointer(c.dumped)), c.value) << c.path;
  }
}

TEST(WorldSet, ReplacesAndAppendsWholeEntriesWithFieldDefaults) {
  World world;
  ASSERT_EQ(set(world, "/windows/-", Json{{"id", 90}, {"pid", 4242}})["ok"], true);
  ASSERT_EQ(set(world, "/apps/4343", Json{{"pid", 4343}})["ok"], true);
  const Json dumped = world.dump();
  ASSERT_EQ(dumped["windows"].size(), 3u);
  EXPECT_EQ(dumped["windows"][2]["id"], 90);
  EXPECT_EQ(dumped["windows"][2]["title"], "Todo");
  EXPECT_EQ(dumped["apps"][1]["name"], "Notes");  // the entry's field default
  EXPECT_EQ(dumped["apps"][1]["ui"], Json::parse(R"({"role": "AXApplication", "children": []})"));
}

TEST(WorldSet, RefusesBadPathsAndValuesWithoutChangingAnything) {
  const Refusal cases[] = {
      {"windows/77", 1, "set: path must be a JSON Pointer starting with \"/\""},
      {"/windows/99/title", "x", "set: no window 99"},
      {"/windows/first/title", "x", "set: no window first"},
      {"/apps/1/name", "x", "set: no app 1"},
      {"/elements/nope/value", "x", "set: no element \"nope\""},
      {"/self/activationPolicy", "regular", "set: /self is read only"},
      {"/panels", Json::array(), "set: /panels is read only"},
      {"/system/nothing/deeper", 1, "set: no value at /system/nothing/deeper"},
      {"/windows/77/colour", "red", "set /windows/77/colour: /windows/1/colour: unknown key"},
      {"/windows/77/bounds/x", "left", "/windows/1/bounds/x: expected a number"},
      {"/windows/77/id", 88, "/windows/1/id: duplicate 88"},
      {"/elements/save/actions", "AXPress", "expected an array of strings"},
      {"/elements/save/id", "field", "duplicate element id \"field\""},
      {"/foreground", "4242", "/foreground: expected an object"},
      {"/pasteboard/items/5", Json::object(), "set: no value at /pasteboard/items/5"},
  };
  expectRefused(cases);
}

TEST(WorldSet, EditsTreesInPlaceAtEveryPathIntoThem) {
  const struct {
    const char* path;
    Json value;
    const char* dumped;
  } cases[] = {
      {"/elements/todo/children/1/title", "Keep", "/apps/0/ui/children/0/children/1/title"},
      {"/apps/4242/ui/children/0/frame/x", 5, "/apps/0/ui/children/0/frame/x"},
      {"/apps/4242/ui/children/0/children/-", Json{{"role", "AXGroup"}},
       "/apps/0/ui/children/0/children/2"},
      {"/elements/save/children", Json::array({Json{{"id", "inner"}}}),
       "/apps/0/ui/children/0/children/1/children"},
      {"/elements/field", Json{{"id", "field"}, {"role", "AXStaticText"}},
       "/apps/0/ui/children/0/children/0"},
      {"/apps/4343/ui", Json{{"id", "browser"}}, "/apps/1/ui"},
      {"/elements/save/frame/x", 1, "/apps/0/ui/children/0/children/1/frame/x"},
  };
  for (const auto& c : cases) {
    World world;
    EXPECT_EQ(set(world, c.path, c.value), (Json{{"ok", true}})) << c.path;
    EXPECT_EQ(world.dump().at(Json::json_pointer(c.dumped)), c.value) << c.path;
  }
  // The keys of an element keep their order; a new one comes last.
  World world;
  ASSERT_EQ(set(world, "/elements/todo/subrole", "AXStandardWindow")["ok"], true);
  std::vector<std::string> keys;
  const Json todo = world.dump()["apps"][0]["ui"]["children"][0];
  for (const auto& item : todo.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "role", "title", "windowNumber", "frame",
                                            "children", "subrole"}));
}

TEST(WorldSet, RefusesBadTreeEditsAndFailingHooksWithoutChangingAnything) {
  const Refusal cases[] = {
      {"/elements/todo/children/5/title", "x", "set: no value at /elements/todo/children/5/title"},
      {"/elements/field/children/0", Json::object(), "set: no value at"},
      {"/elements/todo/children", "x", "/apps/0/ui/children/0/children: expected an array"},
      {"/elements/todo/children/-", Json{{"id", "start"}},
       "/apps/0/ui/children/0/children/2/id: duplicate element id \"start\""},
      {"/elements/todo", Json{{"id", "todo"}, {"children", {{{"id", "save"}}, {{"id", "save"}}}}},
       "/apps/0/ui/children/0/children/1/id: duplicate element id \"save\""},
      {"/apps/4242/ui", Json{{"id", "browser"}}, "/apps/0/ui/id: duplicate element id"},
      {"/elements/notes/id", "field", "/apps/0/ui/id: duplicate element id \"field\""},
      {"/elements/todo/attributes/AXMain", true, "set: no value at"},
      {"/apps/4343", Json{{"pid", 4343}, {"ui", {{"id", "save"}}}}, "duplicate element id"},
  };
  expectRefused(cases);

  // A hook whose last command fails applies none of them: the tree, the windows and the
  // elements' identities stay.
  World& shared = World::shared();
  shared.load(Json::object());
  AXValue windows;
  ASSERT_EQ(copyAttributeValue(AXElement::application(4242), kAXWindowsAttribute, windows), 0);
  const AXElement todo = std::get<AXElement>(std::get<AXValue::Array>(windows.value).at(0).value);
  const Json before = shared.dump();
  ASSERT_EQ(shared.execute(Json::parse(R"({"op": "hook", "when": {"call": "copyWindowInfo"},
      "then": [{"op": "set", "path": "/elements/todo/title", "value": "Half"},
               {"op": "set", "path": "/elements/todo/children", "value": []},
               {"op": "closeWindow", "id": 88},
               {"op": "set", "path": "/elements/todo/value", "value": {"x": 1}}]})"))["ok"],
            true);
  copyWindowInfo(windowlist::kAll, 0);
  EXPECT_EQ(shared.dump(), before);
  const Json hook = shared.execute({{"op", "log"}})["entries"][1];
  EXPECT_NE(hook.value("error", "").find("/apps/0/ui/children/0/value: expected an attribute"),
            std::string::npos)
      << hook;
  AXValue title;
  EXPECT_EQ(copyAttributeValue(todo, kAXTitleAttribute, title), kAXErrorSuccess);
  EXPECT_EQ(std::get<std::string>(title.value), "Todo");
}

TEST(WorldCommands, AnswerBadCommandsClearly) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {R"(["dump"])", "a command must be a JSON object"},
      {R"({"op": 1})", "a command needs \"op\" (a string)"},
      {R"({"op": "teleport"})", "unknown op \"teleport\""},
      {R"({"op": "dump", "all": true})", "dump: unknown argument \"all\""},
      {R"({"op": "set", "path": "/system/locale"})", "set: missing \"value\""},
      {R"({"op": "advance", "seconds": -1})",
       "advance: \"seconds\" must be a number of seconds >= 0"},
      {R"({"op": "closeWindow", "id": "77"})", "closeWindow: \"id\" must be an integer"},
      {R"({"op": "closeWindow", "id": 99})", "closeWindow: no window 99"},
      {R"({"op": "quit", "pid": 1})", "quit: no app or process with pid 1"},
      {R"({"op": "replaceProcess", "pid": 5})", "replaceProcess: no process 5"},
      {R"({"op": "replaceProcess", "pid": 4242, "startTime": 1})",
       "replaceProcess: startTime must be later than 1765000000.25"},
      {R"({"op": "log", "since": -1})", "log: \"since\" must be an integer"},
      {R"({"op": "press", "button": "Stop"})", "press: no visible panel button \"Stop\""},
      {R"({"op": "press", "button": 1})", "press: \"button\" must be a string"},
      {R"({"op": "closePanel", "id": 1})", "closePanel: no panel 1"},
      {R"({"op": "closePanel"})", "closePanel: missing \"id\""},
      {R"({"op": "human", "type": "key"})", "human: unknown type \"key\""},
      {R"({"op": "human", "type": "flagsChanged"})", "human: missing \"keyCode\""},
      {R"({"op": "human", "type": "flagsChanged", "keyCode": 65536})",
       "human: \"keyCode\" must be an integer from 0 to 65535"},
      {R"({"op": "human", "type": "flagsChanged", "keyCode": 58, "flags": -1})",
       "human: \"flags\" must be an integer"},
      {R"({"op": "human", "type": "flagsChanged", "keyCode": 58, "button": 1})",
       "human: unknown argument \"button\""},
      {R"({"op": "disableEventTaps", "reason": "idle"})",
       "disableEventTaps: \"reason\" must be \"timeout\" or \"userInput\""},
      {R"({"op": "disableEventTaps", "reason": "timeout"})", "disableEventTaps: no enabled tap"},
  };
  World world;
  const Json before = world.dump();
  for (const auto& c : cases) {
    const Json answer = world.execute(Json::parse(c.command));
    EXPECT_EQ(answer["ok"], false) << c.command;
    EXPECT_EQ(answer.value("error", "").rfind(c.error, 0), 0u) << c.command << " -> " << answer;
  }
  EXPECT_EQ(world.dump(), before);
}

}  // namespace
}  // namespace platform::sim
