#include "drevon/service/keyboard_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "drevon/service/notes_desktop_test_support.h"
#include "drevon/service/service.h"
#include "drevon/service/window_binding.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

// The platform is brought up once for the test binary by the environment of the session table's
// tests.

namespace drevon {
namespace {

using common::Json;

Json element(const char* id, const char* role, const Json& extra = Json::object()) {
  Json e{{"id", id}, {"role", role}, {"title", id}};
  e.update(extra);
  return e;
}

// The Notes window with text elements in each state the check tells apart, a button, a field
// inside a password field, and a field 30 levels below the window. Every element is titled with
// its scenario id; the application's focus is set per case.
Json scenario() {
  const Json enabled{{"AXEnabled", true}};
  const Json settable = Json::array({"AXValue"});
  Json deep = element("deep", "AXTextField", {{"settable", settable}, {"attributes", enabled}});
  for (int depth = 29; depth >= 1; --depth) {
    deep = Json{{"role", "AXGroup"}, {"children", {deep}}};
  }
  Json password = element("password", "AXSecureTextField");
  password["children"] = {
      element("inner", "AXTextField", {{"settable", settable}, {"attributes", enabled}})};
  Json group = element("group", "AXGroup");
  group["children"] = {
      element("nested", "AXTextField", {{"settable", settable}, {"attributes", enabled}})};
  Json window = element("todo", "AXWindow", {{"windowNumber", 77}});
  window["children"] = {
      element("field", "AXTextField", {{"settable", settable}, {"attributes", enabled}}),
      element("disabled", "AXTextField",
              {{"settable", settable}, {"attributes", {{"AXEnabled", false}}}}),
      element("area", "AXTextArea", {{"settable", settable}}),
      element("plain", "AXTextField", {{"settable", settable}}),
      element("button", "AXButton", {{"attributes", enabled}}),
      element(
          "readonly", "AXTextField",
          {{"settable", settable}, {"attributes", {{"AXEnabled", true}, {"AXReadOnly", true}}}}),
      element("editable", "AXTextField",
              {{"attributes", {{"AXEnabled", true}, {"AXEditable", true}}}}),
      element("fixed", "AXTextField", {{"attributes", enabled}}),
      group,
      password,
      deep};
  return notesDesktop(window);
}

class KeyboardTargetTest : public ::testing::Test {
 protected:
  KeyboardTargetTest()
      : file_(std::tmpfile()),
        service_(Service::create(Service::Options{.outputFd = fileno(file_)})) {
    world().load(scenario());
    session_ =
        std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                  *platform::runningApplication(4242), ProcessIdentity(4242));
    bound_ = window(*session_);
  }
  ~KeyboardTargetTest() override {
    service_.reset();
    std::fclose(file_);
  }

  static platform::sim::World& world() { return platform::sim::World::shared(); }
  static void set(const std::string& path, const Json& value) {
    ASSERT_EQ(world().execute({{"op", "set"}, {"path", path}, {"value", value}})["ok"], true)
        << path;
  }
  // The application's focused element: the one with that id, or none.
  static void focus(const char* id) {
    set("/elements/notes/attributes",
        id ? Json{{"AXFocusedUIElement", {{"element", id}}}} : Json::object());
  }

  // The element titled so, found from the application down.
  static platform::AXElement find(const std::string& title) {
    std::vector<platform::AXElement> pending{platform::AXElement::application(4242)};
    while (!pending.empty()) {
      platform::AXElement next = pending.back();
      pending.pop_back();
      if (attrText(next, platform::kAXTitleAttribute) == title) return next;
      if (std::optional<platform::AXValue> children = attr(next, platform::kAXChildrenAttribute)) {
        for (const platform::AXValue& child : std::get<platform::AXValue::Array>(children->value)) {
          pending.push_back(std::get<platform::AXElement>(child.value));
        }
      }
    }
    ADD_FAILURE() << "no " << title;
    return platform::AXElement::application(4242);
  }

  // The title of the element the check gives, or its refusal as "code message".
  std::string outcome(const char* requested, bool typing, bool preflight, bool revoke = false) {
    std::optional<platform::AXElement> element;
    if (requested) element = find(requested);
    try {
      const platform::AXElement chosen =
          requireKeyboardTarget(*service_, element, session_, bound_, typing, revoke, preflight);
      return attrText(chosen, platform::kAXTitleAttribute).value_or("?");
    } catch (const Failure& failure) {
      return failure.code + " " + failure.message;
    }
  }

  std::FILE* file_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Session> session_;
  Window bound_;
};

const std::string kRefused =
    "unsupported Keyboard target is no longer a permitted app-local focused element in the bound "
    "window";

TEST_F(KeyboardTargetTest, TheFocusedElementMustBeAnEnabledEditableTextElementForTyping) {
  struct Case {
    const char* focused;
    bool typing;
    std::string outcome;
  } cases[] = {
      {"field", true, "field"},
      {"disabled", true, kRefused},
      {"disabled", false, kRefused},
      // A text area whose enabled state cannot be read may be typed into; a text field may not.
      {"area", true, "area"},
      {"plain", true, kRefused},
      {"button", false, "button"},
      {"button", true, kRefused},
      {"readonly", true, kRefused},
      {"editable", true, "editable"},
      {"fixed", true, kRefused},
      {"nested", true, "nested"},
      // A password field on the way up refuses what lies inside it.
      {"inner", true, kRefused},
      {"inner", false, kRefused},
      // The window is reached only past 29 parents.
      {"deep", true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focused) + (c.typing ? " typing" : " keys"));
    focus(c.focused);
    EXPECT_EQ(outcome(c.focused, c.typing, false), c.outcome);
  }
}

TEST_F(KeyboardTargetTest, TheApplicationsFocusDecidesWhoseElementGetsTheKeys) {
  set("/apps/4242/localFocus", {{"frontmost", false}});
  struct Case {
    const char* name;
    const char* focused;
    const char* requested;
    Json fieldFocused;  // the requested field's "AXFocused"; null: none
    bool preflight;
    std::string outcome;
  } cases[] = {
      {"the requested element is focused", "field", "field", nullptr, false, "field"},
      {"another element is focused", "button", "field", nullptr, true, kRefused},
      {"no element requested: the focused one", "button", nullptr, nullptr, false, "button"},
      {"nothing requested, nothing focused", nullptr, nullptr, nullptr, true, kRefused},
      // Before the scope a background application reports no focus: the field's own stands in.
      {"before the scope, the field focused", nullptr, "field", true, true, "field"},
      {"the same once the scope began", nullptr, "field", true, false, kRefused},
      {"before the scope, the field not focused", nullptr, "field", false, true, kRefused},
      {"before the scope, the field's focus unknown", nullptr, "field", nullptr, true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    focus(c.focused);
    set("/elements/field/attributes",
        c.fieldFocused.is_null() ? Json{{"AXEnabled", true}}
                                 : Json{{"AXEnabled", true}, {"AXFocused", c.fieldFocused}});
    EXPECT_EQ(outcome(c.requested, false, c.preflight), c.outcome);
  }
  // A locally frontmost application that reports no focus has lost it.
  focus(nullptr);
  set("/elements/field/attributes", Json{{"AXEnabled", true}, {"AXFocused", true}});
  set("/apps/4242/localFocus", {{"frontmost", true}});
  EXPECT_EQ(outcome("field", true, true), kRefused);
}

TEST_F(KeyboardTargetTest, ARevokingRefusalStopsTheSessionAndAMovedWindowIsNoRefusal) {
  focus("button");
  EXPECT_EQ(outcome("field", true, false, false), kRefused);
  EXPECT_FALSE(session_->isCancelled());
  EXPECT_EQ(outcome("field", true, false, true), kRefused);
  EXPECT_TRUE(session_->isCancelled());
  EXPECT_EQ(outcome("button", false, false), "cancelled Session stopped");

  session_ = std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                       *platform::runningApplication(4242), ProcessIdentity(4242));
  set("/windows/77/bounds/x", 101);
  EXPECT_EQ(outcome("button", false, false, true),
            "target-unavailable Window moved or resized during the operation");
  EXPECT_FALSE(session_->isCancelled());
}

}  // namespace
}  // namespace drevon
