#include "platform/sim/input/posted_input_reactions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform::sim {
namespace {

// Notes with a window holding a text field over a group with a button, and a label.
App notes(const Json& fieldAttributes) {
  const Json ui = Json::parse(R"({"id": "notes", "role": "AXApplication",
    "attributes": {"AXFocusedUIElement": {"element": "field"}},
    "children": [{"id": "todo", "role": "AXWindow", "windowNumber": 77,
      "frame": {"x": 100, "y": 50, "width": 1000, "height": 800}, "children": [
        {"id": "group", "role": "AXGroup", "frame": {"x": 100, "y": 300, "width": 400, "height": 200},
         "children": [{"id": "button", "role": "AXButton",
                       "frame": {"x": 150, "y": 350, "width": 100, "height": 50}}]},
        {"id": "field", "role": "AXTextField", "value": "héllo",
         "frame": {"x": 140, "y": 120, "width": 600, "height": 24}},
        {"role": "AXStaticText", "frame": {"x": 800, "y": 120, "width": 100, "height": 24}}]}]})");
  App app;
  std::uint64_t generation = 1;
  app.ui = SharedTree(ElementTree(ui, generation));
  if (!fieldAttributes.is_null()) {
    app.ui.edit().fields(*app.ui->findId("field"))["attributes"] = fieldAttributes;
  }
  return app;
}

EventData keyDown(std::u16string text) {
  EventData event;
  event.type = static_cast<std::uint32_t>(EventType::keyDown);
  event.unicode = std::move(text);
  return event;
}

const Json& field(const App& app) { return app.ui->node(*app.ui->findId("field")).fields; }

TEST(PostedInputReactionsTest, TypedTextReplacesTheSelectionAndMovesTheCaret) {
  struct Case {
    const char* name;
    Json range;  // the field's selection; null: none
    std::u16string text;
    std::string value;
    std::int64_t caret;
  } cases[] = {
      {"no selection: at the end", nullptr, u"!", "héllo!", 6},
      {"a caret inside", Json{{"location", 1}, {"length", 0}}, u"e", "heéllo", 2},
      {"a selection replaced", Json{{"location", 1}, {"length", 4}}, u"\U0001F600",
       "h\xF0\x9F\x98\x80", 3},
      {"a range past the end", Json{{"location", 9}, {"length", 3}}, u"x", "héllox", 6},
  };
  for (const Case& c : cases) {
    App app = notes(c.range.is_null() ? Json(nullptr) : Json{{"AXSelectedTextRange", c.range}});
    insertTypedText(app, keyDown(c.text));
    EXPECT_EQ(field(app)["value"], c.value) << c.name;
    EXPECT_EQ(field(app)["attributes"]["AXSelectedTextRange"],
              (Json{{"location", c.caret}, {"length", 0}}))
        << c.name;
  }
}

TEST(PostedInputReactionsTest, OnlyAKeyDownWithTextIntoAFocusedTextElementChangesIt) {
  App app = notes(nullptr);
  EventData up = keyDown(u"x");
  up.type = static_cast<std::uint32_t>(EventType::keyUp);
  insertTypedText(app, up);
  insertTypedText(app, keyDown(u""));
  EXPECT_EQ(field(app)["value"], "héllo");
  app.ui.edit().fields(ElementTree::kRoot)["attributes"]["AXFocusedUIElement"] = {
      {"element", "button"}};
  insertTypedText(app, keyDown(u"x"));
  EXPECT_FALSE(app.ui->node(*app.ui->findId("button")).fields.contains("value"));
}

EventData press(EventType type, double x, double y) {
  EventData event;
  event.type = static_cast<std::uint32_t>(type);
  event.location = {x, y};
  event.setInteger(EventField::mouseEventClickState, 2);
  event.setInteger(EventField{51}, 77);
  return event;
}

TEST(PostedInputReactionsTest, APressHitsTheDeepestElementThereAndALeftOneFocusesText) {
  App app = notes(nullptr);
  app.ui.edit().fields(ElementTree::kRoot)["attributes"] = Json::object();
  struct Case {
    EventType type;
    double x, y;
    Json element;
  } cases[] = {
      {EventType::rightMouseDown, 160, 360, "button"},
      {EventType::otherMouseDown, 110, 310, "group"},
      {EventType::rightMouseDown, 820, 130, nullptr},  // a label without an id
      {EventType::rightMouseDown, 90, 40, nullptr},    // outside the window
      {EventType::rightMouseDown, 150, 130, "field"},
  };
  for (const Case& c : cases) {
    const Json hit = hitElement(app, press(c.type, c.x, c.y));
    EXPECT_EQ(hit, (Json{{"pid", 4242},
                         {"element", c.element},
                         {"type", static_cast<std::uint32_t>(c.type)},
                         {"clickState", 2}}));
  }
  // Only a left press moves the focus.
  EXPECT_FALSE(
      app.ui->node(ElementTree::kRoot).fields["attributes"].contains("AXFocusedUIElement"));
  hitElement(app, press(EventType::leftMouseDown, 150, 130));
  EXPECT_EQ(app.ui->node(ElementTree::kRoot).fields["attributes"]["AXFocusedUIElement"],
            (Json{{"element", "field"}}));
  EXPECT_TRUE(hitElement(app, press(EventType::leftMouseUp, 150, 130)).is_null());
}

TEST(PostedInputReactionsTest, ALeftPressFocusesOnlyTextAndOnlyInAnAppThatFocusesOnClick) {
  struct Case {
    const char* name;
    bool focusesOnClick;
    double x, y;
    Json focus;  // the focused element after the press
  } cases[] = {
      {"a text field", true, 150, 130, Json{{"element", "field"}}},
      {"a button", true, 160, 360, nullptr},
      {"a text field of an app that never moves its focus", false, 150, 130, nullptr},
  };
  for (const Case& c : cases) {
    App app = notes(nullptr);
    app.ui.edit().fields(ElementTree::kRoot)["attributes"] = Json::object();
    app.localFocus.focusesOnClick = c.focusesOnClick;
    hitElement(app, press(EventType::leftMouseDown, c.x, c.y));
    EXPECT_EQ(
        app.ui->node(ElementTree::kRoot).fields["attributes"].value("AXFocusedUIElement", Json()),
        c.focus)
        << c.name;
  }
}

}  // namespace
}  // namespace platform::sim
