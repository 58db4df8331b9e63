// The built-in desktop as a new user meets it: with synthetic input on, every action of
// "session.perform" takes effect on the Notes window in the background, and Browser keeps the
// foreground and the key focus throughout; a click into the field gives it the application's
// focus again, unless the application never moves its focus on a click.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/native_agent.h"
#include "tests/drevon/session_actor.h"

namespace drevon_e2e {
namespace {

// drevon with input on, on the default desktop, one session on Notes observed once.
class DefaultDesktop : public SessionActor {
 public:
  DefaultDesktop() : SessionActor(std::nullopt, {{"DREVON_EXPERIMENTAL_INPUT", "1"}}) {}

  Json fieldState() {
    observe();
    for (const Json& e : snapshot.value("elements", Json::array())) {
      if (e.value("role", "") == "AXTextField") {
        return Json{{"value", e.value("value", Json())},
                    {"selectedTextRange", e.value("selectedTextRange", Json())}};
      }
    }
    return Json();
  }
  // The types of the events posted to Notes since the log index, its own activation notices
  // left out.
  std::vector<int> postedTypes(std::int64_t since) {
    std::vector<int> types;
    for (const Json& entry : calls(drevon, "postEventToPid", since)) {
      const int type = entry["event"].value("type", 0);
      if (entry.value("pid", 0) == 4242 && type != 13) types.push_back(type);
    }
    return types;
  }
  std::vector<std::string> pressed(std::int64_t since) {
    std::vector<std::string> pressed;
    for (const Json& entry : calls(drevon, "performAction", since)) {
      if (entry.value("error", -1) == 0) pressed.push_back(entry.value("element", ""));
    }
    return pressed;
  }
  std::vector<std::string> hits(std::int64_t since) {
    std::vector<std::string> hits;
    for (const Json& entry : calls(drevon, "elementHit", since)) {
      hits.push_back(entry["element"].is_string() ? entry["element"].get<std::string>() : "");
    }
    return hits;
  }
};

Json point(double x, double y) { return Json{{"kind", "point"}, {"x", x}, {"y", y}}; }

// A selection as drevon writes it, its keys sorted.
Json range(int location, int length) { return Json{{"length", length}, {"location", location}}; }

TEST(DefaultDesktopTest, EveryActionTakesEffectOnNotesInTheBackground) {
  // Window-local points: the field's and the Save button's.
  const Json inField = point(60, 80);
  const Json onSave = point(900, 750);
  struct Case {
    const char* name;
    std::function<Json(DefaultDesktop&)> action;
    std::function<void(DefaultDesktop&, std::int64_t)> effect;
  };
  const std::vector<Case> cases = {
      {"type",
       [](DefaultDesktop& d) {
         return Json{{"type", "type"}, {"target", d.element("AXTextField")}, {"text", " world"}};
       },
       [](DefaultDesktop& d, std::int64_t) {
         EXPECT_EQ(d.fieldState(),
                   (Json{{"value", "hello world"}, {"selectedTextRange", range(11, 0)}}));
       }},
      {"paste",
       [](DefaultDesktop& d) {
         return Json{{"type", "paste"},
                     {"target", d.element("AXTextField")},
                     {"text", "!"},
                     {"format", "text"}};
       },
       [](DefaultDesktop& d, std::int64_t) {
         EXPECT_EQ(d.fieldState()["value"], "hello world!");
         EXPECT_EQ(d.drevon.dump()["pasteboard"]["items"],
                   Json::parse(R"([{"public.utf8-plain-text":"hello"}])"));
       }},
      {"selectText",
       [](DefaultDesktop& d) {
         return Json{
             {"type", "selectText"}, {"target", d.element("AXTextField")}, {"text", "world"}};
       },
       [](DefaultDesktop& d, std::int64_t) {
         EXPECT_EQ(d.fieldState()["selectedTextRange"], range(6, 5));
       }},
      {"pressKey",
       [](DefaultDesktop& d) {
         return Json{{"type", "pressKey"}, {"target", d.element("AXTextField")}, {"key", "Tab"}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         EXPECT_EQ(d.postedTypes(since), (std::vector<int>{10, 11}));
       }},
      {"click with a button",
       [&](DefaultDesktop&) {
         return Json{{"type", "click"}, {"target", inField}, {"button", "left"}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         EXPECT_EQ(d.hits(since), (std::vector<std::string>{"field"}));
       }},
      {"scroll",
       [&](DefaultDesktop&) {
         return Json{{"type", "scroll"}, {"target", inField}, {"deltaX", 0}, {"deltaY", -3}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         EXPECT_EQ(d.postedTypes(since), (std::vector<int>{22}));
       }},
      {"drag",
       [&](DefaultDesktop&) {
         return Json{{"type", "drag"}, {"from", inField}, {"to", onSave}, {"durationMs", 40}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         const std::vector<int> types = d.postedTypes(since);
         ASSERT_GE(types.size(), 2u);
         EXPECT_EQ(types.front(), 1);
         EXPECT_EQ(types.back(), 2);
       }},
      {"click",
       [](DefaultDesktop& d) {
         return Json{{"type", "click"}, {"target", d.element("AXButton")}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         EXPECT_EQ(d.pressed(since), (std::vector<std::string>{"save"}));
       }},
      {"performAction",
       [](DefaultDesktop& d) {
         return Json{
             {"type", "performAction"}, {"target", d.element("AXButton")}, {"action", "press"}};
       },
       [](DefaultDesktop& d, std::int64_t since) {
         EXPECT_EQ(d.pressed(since), (std::vector<std::string>{"save"}));
       }},
      {"setValue",
       [](DefaultDesktop& d) {
         return Json{{"type", "setValue"}, {"target", d.element("AXTextField")}, {"value", "done"}};
       },
       [](DefaultDesktop& d, std::int64_t) { EXPECT_EQ(d.fieldState()["value"], "done"); }},
  };
  DefaultDesktop desktop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.observe();
    const std::int64_t since = desktop.drevon.logSize();
    EXPECT_EQ(desktop.perform(c.action(desktop)),
              resultReply("p", "session.perform", kAcknowledgement));
    c.effect(desktop, since);
    EXPECT_EQ(desktop.drevon.dump()["foreground"], (Json{{"pid", 4343}, {"keyFocusPid", 4343}}));
    EXPECT_TRUE(calls(desktop.drevon, "activate", since).empty());
  }
}

TEST(DefaultDesktopTest, AClickIntoTheFieldGivesItTheFocusTypingNeeds) {
  for (const bool focusesOnClick : {true, false}) {
    SCOPED_TRACE(focusesOnClick ? "an application that focuses on a click" : "one that never does");
    DefaultDesktop desktop;
    desktop.drevon.control(setCommand("/elements/notes/attributes", Json::object()));
    desktop.drevon.control(setCommand("/apps/4242/localFocus/focusesOnClick", focusesOnClick));
    const auto typeWorld = [&] {
      desktop.observe();
      return desktop.perform(
          Json{{"type", "type"}, {"target", desktop.element("AXTextField")}, {"text", " world"}});
    };
    EXPECT_EQ(typeWorld(), desktop.refusal("unsupported", kKeyboardRefused));
    desktop.observe();
    EXPECT_EQ(desktop.perform(Json{{"type", "click"}, {"target", point(60, 80)}, {"count", 1}}),
              resultReply("p", "session.perform", kAcknowledgement));
    if (focusesOnClick) {
      EXPECT_EQ(typeWorld(), resultReply("p", "session.perform", kAcknowledgement));
      EXPECT_EQ(desktop.fieldState()["value"], "hello world");
    } else {
      EXPECT_EQ(typeWorld(), desktop.refusal("unsupported", kKeyboardRefused));
      EXPECT_EQ(desktop.fieldState()["value"], "hello");
    }
  }
}

}  // namespace
}  // namespace drevon_e2e
