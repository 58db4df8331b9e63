#include "drevon/input/native_operation_plans.h"

#include <cmath>
#include <map>
#include <optional>

#include "common/text.h"
#include "drevon/core/failure.h"
#include "drevon/core/validators.h"

namespace drevon {
namespace {

using platform::EventType;
using platform::MouseButton;

constexpr std::size_t kMaxTypedLength = 16384;
constexpr std::size_t kMaxKeyLength = 64;
constexpr std::size_t kChunkUnits = 20;
constexpr std::size_t kMaxModifiers = 4;
constexpr double kDragStepMs = 10;
constexpr double kMaxScrollDelta = 10000;

const std::map<std::string_view, MouseButtonEvents>& buttons() {
  static const auto* const table = new std::map<std::string_view, MouseButtonEvents>{
      {"left", {MouseButton::left, EventType::leftMouseDown, EventType::leftMouseUp}},
      {"right", {MouseButton::right, EventType::rightMouseDown, EventType::rightMouseUp}},
      {"middle", {MouseButton::center, EventType::otherMouseDown, EventType::otherMouseUp}},
  };
  return *table;
}

// Virtual key codes of the named keys, matched exactly.
const std::map<std::string_view, std::uint16_t>& keyNames() {
  static const auto* const table = new std::map<std::string_view, std::uint16_t>{
      {"Enter", 36},       {"Return", 36},     {"Tab", 48},       {"Space", 49},
      {"Backspace", 51},   {"Escape", 53},     {"Delete", 117},   {"ArrowLeft", 123},
      {"ArrowRight", 124}, {"ArrowDown", 125}, {"ArrowUp", 126},  {"Home", 115},
      {"End", 119},        {"PageUp", 116},    {"PageDown", 121},
  };
  return *table;
}

// The ANSI key positions of the letters and digits.
const std::map<char, std::uint16_t>& characterKeys() {
  static const auto* const table = new std::map<char, std::uint16_t>{
      {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},
      {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16},
      {'t', 17}, {'1', 18}, {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23}, {'9', 25},
      {'7', 26}, {'8', 28}, {'0', 29}, {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35}, {'l', 37},
      {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46},
  };
  return *table;
}

const std::map<std::string_view, platform::EventFlags>& modifiers() {
  static const auto* const table = new std::map<std::string_view, platform::EventFlags>{
      {"command", platform::eventFlagMaskCommand},
      {"control", platform::eventFlagMaskControl},
      {"option", platform::eventFlagMaskAlternate},
      {"shift", platform::eventFlagMaskShift},
  };
  return *table;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

platform::EventFlags modifierFlags(const common::Json& action) {
  auto found = action.find("modifiers");
  if (found == action.end()) return 0;
  if (!found->is_array() || found->size() > kMaxModifiers) {
    fail("invalid-request", "Unsupported key modifier");
  }
  platform::EventFlags flags = 0;
  for (const common::Json& entry : *found) {
    auto flag = entry.is_string() ? modifiers().find(entry.get_ref<const std::string&>())
                                  : modifiers().end();
    if (flag == modifiers().end()) fail("invalid-request", "Unsupported key modifier");
    flags |= flag->second;
  }
  return flags;
}

}  // namespace

ClickPlan planClick(const common::Json& action) {
  ClickPlan plan;
  if (action.contains("button")) {
    auto found = buttons().find(string(action, "button"));
    if (found == buttons().end()) fail("invalid-request", "Unknown mouse button");
    plan.button = found->second;
  }
  if (action.contains("count")) plan.count = static_cast<int>(number(action, "count", 1, 3, true));
  return plan;
}

DragPlan planDrag(const common::Json& action) {
  const double duration =
      action.contains("durationMs") ? number(action, "durationMs", 1, 10000, true) : 300;
  DragPlan plan;
  plan.steps = std::max(1, static_cast<int>(duration / kDragStepMs));
  plan.intervalMs = duration / plan.steps;
  return plan;
}

Point dragPoint(Point from, Point to, int step, int steps) {
  const double part = static_cast<double>(step) / steps;
  return Point{from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part};
}

ScrollPlan planScroll(const common::Json& action) {
  const double deltaX = number(action, "deltaX", -kMaxScrollDelta, kMaxScrollDelta);
  const double deltaY = number(action, "deltaY", -kMaxScrollDelta, kMaxScrollDelta);
  return ScrollPlan{static_cast<std::int32_t>(deltaY), static_cast<std::int32_t>(deltaX)};
}

std::vector<std::u16string> typingChunks(std::u16string_view text) {
  std::vector<std::u16string> chunks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + kChunkUnits);
    if (end < text.size() && end - start > 1 && isHighSurrogate(text[end - 1]) &&
        isLowSurrogate(text[end])) {
      --end;
    }
    chunks.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return chunks;
}

std::vector<std::u16string> planType(const common::Json& action) {
  const std::string text = string(action, "text", kMaxTypedLength, true);
  if (text.empty()) fail("invalid-request", "Text must not be empty");
  return typingChunks(common::utf16FromUtf8(text));
}

KeyPlan planKey(const common::Json& action) {
  const std::string key = string(action, "key", kMaxKeyLength);
  std::optional<std::uint16_t> code;
  if (auto named = keyNames().find(key); named != keyNames().end()) {
    code = named->second;
  } else if (key.size() == 1) {
    if (auto single = characterKeys().find(lowered(key[0])); single != characterKeys().end()) {
      code = single->second;
    }
  }
  if (!code) fail("unsupported", "Unsupported key; use type for Unicode text");
  const platform::EventFlags flags = modifierFlags(action);
  const char single = key.size() == 1 ? lowered(key[0]) : '\0';
  if ((flags & platform::eventFlagMaskCommand) != 0 &&
      (single == 'c' || single == 'v' || single == 'x')) {
    fail("unsupported", "Clipboard shortcuts require the separate guarded clipboard operation");
  }
  return KeyPlan{*code, flags};
}

}  // namespace drevon
