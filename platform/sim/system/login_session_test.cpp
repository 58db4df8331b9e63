#include "platform/login_session.h"

#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/dynamic_library.h"
#include "platform/secure_input.h"
#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;

void load(const Json& scenario) { sim::World::shared().load(scenario); }

TEST(LoginSessionTest, TheDictionaryFollowsTheSystemStateAndItsOddities) {
  struct Case {
    const char* name;
    Json system;
    std::optional<Json> dictionary;
  };
  for (const Case& c : std::vector<Case>{
           {"default", Json::object(),
            Json{{"CGSSessionScreenIsLocked", false}, {"kCGSessionOnConsoleKey", true}}},
           {"locked, off console", Json{{"screenLocked", true}, {"onConsole", false}},
            Json{{"CGSSessionScreenIsLocked", true}, {"kCGSessionOnConsoleKey", false}}},
           {"odd types and a missing key",
            Json{{"sessionInfo",
                  {{"CGSSessionScreenIsLocked", 1}, {"kCGSessionOnConsoleKey", nullptr}}}},
            Json{{"CGSSessionScreenIsLocked", 1}}},
           {"unreadable", Json{{"sessionReadable", false}}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    load(Json{{"system", c.system}});
    const std::optional<PropertyValue> dictionary = copyCurrentSessionDictionary();
    EXPECT_EQ(dictionary.has_value(), c.dictionary.has_value());
    if (dictionary && c.dictionary) {
      EXPECT_EQ(*dictionary, *c.dictionary);
    }
    // The dump gives the oddities back, so a set elsewhere keeps them.
    sim::World::shared().execute({{"op", "set"}, {"path", "/system/locale"}, {"value", "de_DE"}});
    EXPECT_EQ(copyCurrentSessionDictionary(), dictionary);
  }
}

TEST(LoginSessionTest, SecureInputIsAnsweredByTheHIToolboxFunction) {
  load(Json{{"system", {{"secureInput", true}}}});
  void* toolbox = openLibrary(kHIToolboxLibraryPath);
  ASSERT_NE(toolbox, nullptr);
  auto query = reinterpret_cast<IsSecureEventInputEnabledFunction>(
      findSymbol(toolbox, "IsSecureEventInputEnabled"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(), 1);
  sim::World::shared().execute({{"op", "set"}, {"path", "/system/secureInput"}, {"value", false}});
  EXPECT_EQ(query(), 0);
  load(Json{{"missingFunctions", {"IsSecureEventInputEnabled"}}});
  EXPECT_EQ(findSymbol(toolbox, "IsSecureEventInputEnabled"), nullptr);
}

TEST(LoginSessionTest, AnApplicationsFocusedWindowShowsItsFrontmostWindow) {
  const Json window78{{"id", "second"}, {"role", "AXWindow"}, {"windowNumber", 78}};
  load(Json{{"apps",
             {{{"pid", 4242},
               {"ui",
                {{"id", "notes"},
                 {"role", "AXApplication"},
                 {"children",
                  {{{"id", "first"}, {"role", "AXWindow"}, {"windowNumber", 77}},
                   window78,
                   {{"id", "web"},
                    {"role", "AXWebArea"},
                    {"attributes", {{"AXURL", {{"url", "https://a.example/"}}}}}}}}}}}}},
            {"windows", {{{"id", 78}, {"pid", 4242}}, {{"id", 77}, {"pid", 4242}}}}});
  const AXElement notes = AXElement::application(4242);
  AXValue focused;
  ASSERT_EQ(copyAttributeValue(notes, kAXFocusedWindowAttribute, focused), kAXErrorSuccess);
  AXValue number;
  ASSERT_EQ(
      copyAttributeValue(std::get<AXElement>(focused.value), kAXWindowNumberAttribute, number),
      kAXErrorSuccess);
  EXPECT_EQ(std::get<std::int64_t>(number.value), 78);
  // With its front window off screen, the next one; a URL value is its own kind.
  sim::World::shared().execute({{"op", "set"}, {"path", "/windows/78/onScreen"}, {"value", false}});
  ASSERT_EQ(copyAttributeValue(notes, kAXFocusedWindowAttribute, focused), kAXErrorSuccess);
  ASSERT_EQ(
      copyAttributeValue(std::get<AXElement>(focused.value), kAXWindowNumberAttribute, number),
      kAXErrorSuccess);
  EXPECT_EQ(std::get<std::int64_t>(number.value), 77);
  AXValue children;
  ASSERT_EQ(copyAttributeValue(notes, kAXChildrenAttribute, children), kAXErrorSuccess);
  AXValue url;
  const auto& items = std::get<AXValue::Array>(children.value);
  ASSERT_EQ(copyAttributeValue(std::get<AXElement>(items[2].value), kAXURLAttribute, url),
            kAXErrorSuccess);
  EXPECT_EQ(std::get<AXURL>(url.value).absoluteString, "https://a.example/");
  // An app without windows has no focused window.
  load(Json{{"apps", {{{"pid", 4242}}}}});
  EXPECT_EQ(copyAttributeValue(notes, kAXFocusedWindowAttribute, focused), kAXErrorNoValue);
}

}  // namespace
}  // namespace platform
