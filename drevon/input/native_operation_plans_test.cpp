#include "drevon/input/native_operation_plans.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drevon/core/failure.h"

namespace drevon {
namespace {

using common::Json;
using platform::EventType;

// The failure the call throws, as "code: message"; "" when it succeeds.
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code + ": " + failure.message;
  }
  return "";
}

TEST(NativeOperationPlansTest, ClickButtonsAndCounts) {
  const ClickPlan plain = planClick(Json{{"type", "click"}});
  EXPECT_EQ(plain.button.press, EventType::leftMouseDown);
  EXPECT_EQ(plain.count, 1);
  const ClickPlan right = planClick(Json{{"button", "right"}, {"count", 2}});
  EXPECT_EQ(right.button.button, platform::MouseButton::right);
  EXPECT_EQ(right.button.press, EventType::rightMouseDown);
  EXPECT_EQ(right.button.release, EventType::rightMouseUp);
  EXPECT_EQ(right.count, 2);
  const ClickPlan middle = planClick(Json{{"button", "middle"}, {"count", 3}});
  EXPECT_EQ(middle.button.button, platform::MouseButton::center);
  EXPECT_EQ(middle.button.press, EventType::otherMouseDown);
  EXPECT_EQ(middle.button.release, EventType::otherMouseUp);

  const struct {
    Json action;
    std::string refusal;
  } cases[] = {
      {Json{{"button", "Left"}}, "invalid-request: Unknown mouse button"},
      {Json{{"button", " "}}, "invalid-request: Invalid string field: button"},
      {Json{{"button", nullptr}}, "invalid-request: Invalid string field: button"},
      {Json{{"count", 0}}, "invalid-request: Invalid numeric field: count"},
      {Json{{"count", 4}}, "invalid-request: Invalid numeric field: count"},
      {Json{{"count", 1.5}}, "invalid-request: Invalid numeric field: count"},
      {Json{{"count", true}}, "invalid-request: Invalid numeric field: count"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { planClick(c.action); }), c.refusal) << c.action.dump();
  }
}

TEST(NativeOperationPlansTest, DragStepsAreWholeTenMillisecondsSpreadOverTheDuration) {
  const struct {
    Json action;
    int steps;
    double intervalMs;
  } cases[] = {
      {Json::object(), 30, 10},
      {Json{{"durationMs", 15}}, 1, 15},
      {Json{{"durationMs", 1}}, 1, 1},
      {Json{{"durationMs", 25}}, 2, 12.5},
      {Json{{"durationMs", 10000}}, 1000, 10},
  };
  for (const auto& c : cases) {
    const DragPlan plan = planDrag(c.action);
    EXPECT_EQ(plan.steps, c.steps) << c.action.dump();
    EXPECT_DOUBLE_EQ(plan.intervalMs, c.intervalMs) << c.action.dump();
  }
  for (const Json& bad : {Json{{"durationMs", 0}}, Json{{"durationMs", 10001}},
                          Json{{"durationMs", 2.5}}, Json{{"durationMs", "300"}}}) {
    EXPECT_EQ(refusal([&] { planDrag(bad); }),
              "invalid-request: Invalid numeric field: durationMs");
  }
  EXPECT_EQ(dragPoint({10, 20}, {110, 70}, 1, 4), (Point{35, 32.5}));
  EXPECT_EQ(dragPoint({10, 20}, {110, 70}, 4, 4), (Point{110, 70}));
}

TEST(NativeOperationPlansTest, ScrollDeltasDropTheirFractions) {
  const ScrollPlan plan = planScroll(Json{{"deltaX", 2.7}, {"deltaY", -3.9}});
  EXPECT_EQ(plan.wheel2, 2);
  EXPECT_EQ(plan.wheel1, -3);
  const ScrollPlan edges = planScroll(Json{{"deltaX", -10000}, {"deltaY", 10000}});
  EXPECT_EQ(edges.wheel2, -10000);
  EXPECT_EQ(edges.wheel1, 10000);
  const struct {
    Json action;
    std::string refusal;
  } cases[] = {
      {Json{{"deltaX", true}, {"deltaY", 1}}, "invalid-request: Invalid numeric field: deltaX"},
      {Json{{"deltaX", 1}}, "invalid-request: Invalid numeric field: deltaY"},
      {Json{{"deltaY", 1}}, "invalid-request: Invalid numeric field: deltaX"},
      {Json{{"deltaX", 1}, {"deltaY", 10000.5}}, "invalid-request: Invalid numeric field: deltaY"},
      {Json{{"deltaX", "1"}, {"deltaY", 1}}, "invalid-request: Invalid numeric field: deltaX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { planScroll(c.action); }), c.refusal) << c.action.dump();
  }
}

std::vector<std::size_t> sizes(const std::vector<std::u16string>& chunks) {
  std::vector<std::size_t> out;
  for (const std::u16string& chunk : chunks) out.push_back(chunk.size());
  return out;
}

TEST(NativeOperationPlansTest, TypingChunksNeverSplitASurrogatePair) {
  const std::u16string pair = u"\U0001F600";
  const struct {
    const char* name;
    std::u16string text;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"21 characters", std::u16string(21, u'a'), {20, 1}},
      {"exactly 20", std::u16string(20, u'a'), {20}},
      {"19 and a pair", std::u16string(19, u'a') + pair, {19, 2}},
      {"18 and a pair", std::u16string(18, u'a') + pair + u"b", {20, 1}},
      {"pairs only",
       pair + pair + pair + pair + pair + pair + pair + pair + pair + pair + pair,
       {20, 2}},
      {"one unit", u"x", {1}},
  };
  for (const auto& c : cases) {
    const std::vector<std::u16string> chunks = typingChunks(c.text);
    EXPECT_EQ(sizes(chunks), c.sizes) << c.name;
    std::u16string joined;
    for (const std::u16string& chunk : chunks) joined += chunk;
    EXPECT_EQ(joined, c.text) << c.name;
  }
  EXPECT_EQ(sizes(planType(Json{{"text", "héllo wörld, twenty-one"}})),
            (std::vector<std::size_t>{20, 3}));
  EXPECT_EQ(refusal([] {
              planType(Json{{"text", ""}});
            }),
            "invalid-request: Text must not be empty");
  EXPECT_EQ(refusal([] {
              planType(Json{{"text", 5}});
            }),
            "invalid-request: Invalid string field: text");
  EXPECT_EQ(refusal([] {
              planType(Json{{"text", std::string(16385, 'a')}});
            }),
            "invalid-request: Invalid string field: text");
  EXPECT_EQ(sizes(planType(Json{{"text", " "}})), (std::vector<std::size_t>{1}));
}

TEST(NativeOperationPlansTest, KeysModifiersAndTheRefusedShortcuts) {
  const std::string unsupportedKey = "unsupported: Unsupported key; use type for Unicode text";
  const std::string badModifier = "invalid-request: Unsupported key modifier";
  const std::string clipboard =
      "unsupported: Clipboard shortcuts require the separate guarded clipboard operation";
  const struct {
    Json action;
    std::uint16_t code;
    platform::EventFlags flags;
    std::string refusal;
  } cases[] = {
      {Json{{"key", "Enter"}}, 36, 0, ""},
      {Json{{"key", "Return"}}, 36, 0, ""},
      {Json{{"key", "PageDown"}}, 121, 0, ""},
      {Json{{"key", "A"}}, 0, 0, ""},
      {Json{{"key", "m"}}, 46, 0, ""},
      {Json{{"key", "0"}}, 29, 0, ""},
      {Json{{"key", "Tab"}, {"modifiers", {"command"}}}, 48, 0x100000, ""},
      {Json{{"key", "z"}, {"modifiers", {"command", "shift", "option", "control"}}}, 6, 0x1e0000,
       ""},
      {Json{{"key", "z"}, {"modifiers", {"shift", "shift"}}}, 6, 0x20000, ""},
      {Json{{"key", "c"}, {"modifiers", {"control"}}}, 8, 0x40000, ""},
      {Json{{"key", "enter"}}, 0, 0, unsupportedKey},
      {Json{{"key", "é"}}, 0, 0, unsupportedKey},
      {Json{{"key", "?"}}, 0, 0, unsupportedKey},
      {Json{{"key", "ab"}}, 0, 0, unsupportedKey},
      // The key is judged before the modifiers.
      {Json{{"key", "enter"}, {"modifiers", {"alt"}}}, 0, 0, unsupportedKey},
      {Json{{"key", ""}}, 0, 0, "invalid-request: Invalid string field: key"},
      {Json{{"key", std::string(65, 'a')}}, 0, 0, "invalid-request: Invalid string field: key"},
      {Json{{"key", "Tab"}, {"modifiers", {"alt"}}}, 0, 0, badModifier},
      {Json{{"key", "Tab"}, {"modifiers", {"Command"}}}, 0, 0, badModifier},
      {Json{{"key", "Tab"}, {"modifiers", {"shift", "shift", "shift", "shift", "shift"}}}, 0, 0,
       badModifier},
      {Json{{"key", "Tab"}, {"modifiers", "command"}}, 0, 0, badModifier},
      {Json{{"key", "Tab"}, {"modifiers", nullptr}}, 0, 0, badModifier},
      {Json{{"key", "Tab"}, {"modifiers", {1}}}, 0, 0, badModifier},
      {Json{{"key", "V"}, {"modifiers", {"command"}}}, 0, 0, clipboard},
      {Json{{"key", "c"}, {"modifiers", {"shift", "command"}}}, 0, 0, clipboard},
      {Json{{"key", "x"}, {"modifiers", {"command"}}}, 0, 0, clipboard},
  };
  for (const auto& c : cases) {
    KeyPlan plan;
    EXPECT_EQ(refusal([&] { plan = planKey(c.action); }), c.refusal) << c.action.dump();
    if (!c.refusal.empty()) continue;
    EXPECT_EQ(plan.keyCode, c.code) << c.action.dump();
    EXPECT_EQ(plan.flags, c.flags) << c.action.dump();
  }
}

}  // namespace
}  // namespace drevon
