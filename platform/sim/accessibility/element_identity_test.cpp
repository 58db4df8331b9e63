// What an element handle names across changes of the world: one node of one application
// instance, for good. It never turns into another element, and once its node has left the tree
// it answers -25202.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;
using sim::World;

Json run(const Json& command) { return World::shared().execute(command); }
Json log(std::int64_t since) { return run({{"op", "log"}, {"since", since}})["entries"]; }
std::int64_t next() { return run({{"op", "log"}})["next"]; }

// Three windows of Notes, each with one button; with ids or without any.
Json threeWindows(bool ids) {
  Json windows = Json::array();
  for (const char* name : {"A", "B", "C"}) {
    Json button{{"role", "AXButton"}, {"title", std::string(name) + "1"}};
    Json window{{"role", "AXWindow"},
                {"title", name},
                {"windowNumber", windows.size() + 1},
                {"children", Json::array({button})}};
    if (ids) {
      window["id"] = std::string(1, static_cast<char>(name[0] + 'a' - 'A'));
      window["children"][0]["id"] = window["id"].get<std::string>() + "1";
    }
    windows.push_back(window);
  }
  return Json{
      {"apps", {{{"pid", 4242}, {"ui", {{"role", "AXApplication"}, {"children", windows}}}}}},
      {"windows",
       {{{"id", 1}, {"pid", 4242}}, {{"id", 2}, {"pid", 4242}}, {{"id", 3}, {"pid", 4242}}}}};
}

std::vector<AXElement> elements(const AXElement& of, const char* attribute) {
  AXValue value;
  EXPECT_EQ(copyAttributeValue(of, attribute, value), kAXErrorSuccess) << attribute;
  std::vector<AXElement> found;
  for (const AXValue& item : std::get<AXValue::Array>(value.value)) {
    found.push_back(std::get<AXElement>(item.value));
  }
  return found;
}

// The element's title, or its error code as text.
std::string title(const AXElement& element) {
  AXValue value;
  const AXError error = copyAttributeValue(element, kAXTitleAttribute, value);
  return error == kAXErrorSuccess ? std::get<std::string>(value.value) : std::to_string(error);
}

struct Handles {
  std::vector<AXElement> windows;
  AXElement button;  // B's
};

Handles handles() {
  const std::vector<AXElement> windows =
      elements(AXElement::application(4242), kAXWindowsAttribute);
  return {windows, elements(windows.at(1), kAXChildrenAttribute).at(0)};
}

TEST(ElementIdentity, AHandleNeverReachesAnotherElementAndAGoneOneStaysInvalid) {
  const struct {
    const char* name;
    std::vector<Json> commands;
    std::vector<std::string> titles;  // of A, B, C and B's button afterwards
  } cases[] = {
      {"closing the first window",
       {{{"op", "closeWindow"}, {"id", 1}}},
       {"-25202", "B", "C", "B1"}},
      {"closing its own window",
       {{{"op", "closeWindow"}, {"id", 2}}},
       {"A", "-25202", "C", "-25202"}},
      {"an element put in its place",
       {{{"op", "set"}, {"path", "/apps/4242/ui/children/1"}, {"value", {{"title", "New"}}}}},
       {"A", "-25202", "C", "-25202"}},
      {"its parent's children replaced",
       {{{"op", "set"},
         {"path", "/apps/4242/ui/children/1/children"},
         {"value", {{{"role", "AXButton"}, {"title", "B1"}}}}}},
       {"A", "B", "C", "-25202"}},
      {"a new tree",
       {{{"op", "set"},
         {"path", "/apps/4242/ui"},
         {"value", threeWindows(false)["apps"][0]["ui"]}}},
       {"-25202", "-25202", "-25202", "-25202"}},
      {"the whole app entry set again",
       {{{"op", "set"}, {"path", "/apps/4242"}, {"value", threeWindows(false)["apps"][0]}}},
       {"-25202", "-25202", "-25202", "-25202"}},
      {"quit", {{{"op", "quit"}, {"pid", 4242}}}, {"-25202", "-25202", "-25202", "-25202"}},
      {"a replaced process",
       {{{"op", "replaceProcess"}, {"pid", 4242}}},
       {"-25202", "-25202", "-25202", "-25202"}},
      {"one of its own keys set",
       {{{"op", "set"}, {"path", "/apps/4242/ui/children/1/title"}, {"value", "B2"}}},
       {"A", "B2", "C", "B1"}},
      {"unrelated changes",
       {{{"op", "set"}, {"path", "/windows/2/title"}, {"value", "x"}},
        {{"op", "set"}, {"path", "/apps/4242/name"}, {"value", "Other"}},
        {{"op", "set"}, {"path", "/apps/4242/ui/children/-"}, {"value", {{"title", "D"}}}},
        {{"op", "set"}, {"path", "/apps/4242/ui/children/0/title"}, {"value", "A2"}}},
       {"A2", "B", "C", "B1"}},
  };
  for (const bool ids : {false, true}) {
    for (const auto& c : cases) {
      World::shared().load(threeWindows(ids));
      const Handles before = handles();
      for (const Json& command : c.commands) {
        ASSERT_EQ(run(command)["ok"], true) << c.name << ": " << command;
      }
      const std::vector<std::string> titles{title(before.windows[0]), title(before.windows[1]),
                                            title(before.windows[2]), title(before.button)};
      EXPECT_EQ(titles, c.titles) << c.name << (ids ? ", with ids" : ", without ids");
    }
  }
}

TEST(ElementIdentity, AScenarioIdIsANameOfTheElementNotItsIdentity) {
  World::shared().load(threeWindows(true));
  const Handles before = handles();

  // Renamed, it stays the same element; the record and the hooks know it by its new name.
  ASSERT_EQ(run({{"op", "set"}, {"path", "/elements/b/id"}, {"value", "bee"}})["ok"], true);
  EXPECT_EQ(title(before.windows[1]), "B");
  EXPECT_EQ(handles().windows[1], before.windows[1]);
  ASSERT_EQ(
      run({{"op", "hook"}, {"when", {{"call", "copyAttributeValue"}, {"element", "bee"}}}})["ok"],
      true);
  const std::int64_t since = next();
  EXPECT_EQ(title(before.windows[1]), "B");
  EXPECT_EQ(log(since)[1]["element"], "bee");
  EXPECT_EQ(log(since)[0]["call"], "hook");

  // Another element that takes the name is another element.
  ASSERT_EQ(run({{"op", "set"},
                 {"path", "/elements/bee"},
                 {"value", {{"id", "bee"}, {"role", "AXWindow"}, {"title", "B"}}}})["ok"],
            true);
  EXPECT_EQ(title(before.windows[1]), "-25202");
  const AXElement now = elements(AXElement::application(4242), kAXWindowsAttribute).at(1);
  EXPECT_EQ(title(now), "B");
  EXPECT_FALSE(now == before.windows[1]);
}

TEST(ElementIdentity, HandlesReadAgainAreEqualAcrossChangesThatKeepTheirElements) {
  World::shared().load(threeWindows(false));
  const Handles before = handles();
  EXPECT_EQ(handles().windows, before.windows);
  EXPECT_EQ(handles().button, before.button);
  EXPECT_FALSE(before.windows[0] == before.windows[1]);

  ASSERT_EQ(run({{"op", "closeWindow"}, {"id", 1}})["ok"], true);
  ASSERT_EQ(run({{"op", "set"}, {"path", "/apps/4242/ui/children/0/title"}, {"value", "B2"}})["ok"],
            true);
  const Handles after = handles();
  EXPECT_EQ(after.windows, (std::vector<AXElement>{before.windows[1], before.windows[2]}));
  EXPECT_EQ(elements(after.windows[0], kAXChildrenAttribute).at(0), before.button);
  AXValue parent;
  ASSERT_EQ(copyAttributeValue(before.button, kAXParentAttribute, parent), kAXErrorSuccess);
  EXPECT_EQ(std::get<AXElement>(parent.value), before.windows[1]);
}

TEST(ElementIdentity, TheRecordNamesAnElementByItsPlaceNowOrWhereACallLastFoundIt) {
  World::shared().load(threeWindows(false));
  const Handles before = handles();
  const AXElement cButton = elements(before.windows[2], kAXChildrenAttribute).at(0);
  ASSERT_EQ(run({{"op", "closeWindow"}, {"id", 1}})["ok"], true);
  const std::int64_t since = next();
  title(before.windows[2]);
  title(cButton);
  ASSERT_EQ(run({{"op", "closeWindow"}, {"id", 3}})["ok"], true);
  title(cButton);
  ASSERT_EQ(run({{"op", "closeWindow"}, {"id", 2}})["ok"], true);
  title(before.button);  // no call found it before its window closed

  Json entries = log(since);
  for (Json& entry : entries) entry.erase("seq");
  EXPECT_EQ(entries, Json::parse(R"([
    {"call": "copyAttributeValue", "pid": 4242, "path": "/children/1", "attribute": "AXTitle",
     "error": 0},
    {"call": "copyAttributeValue", "pid": 4242, "path": "/children/1/children/0",
     "attribute": "AXTitle", "error": 0},
    {"call": "copyAttributeValue", "pid": 4242, "path": "/children/1/children/0",
     "attribute": "AXTitle", "error": -25202},
    {"call": "copyAttributeValue", "pid": 4242, "path": null, "attribute": "AXTitle",
     "error": -25202}])"));
}

}  // namespace
}  // namespace platform
