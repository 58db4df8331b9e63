#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event.h"

// The system's side of input ("input"): the HID system's event counters per type, what the
// hardware holds down (mouse buttons and modifier flags), and event creation the scenario makes
// fail.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

// The input event types a human makes, by their system names.
struct InputType {
  EventType type;
  const char* name;
};
const std::vector<InputType>& humanInputTypes();
std::optional<EventType> humanInputType(std::string_view name);
bool isMouseType(std::uint32_t type);

// The event kinds whose creation can fail, by the function that makes them.
enum class EventKind { empty, mouse, keyboard, scrollWheel };
const char* eventKindName(EventKind kind);

struct CreationFault {
  bool always = false;
  std::vector<std::int64_t> calls;  // 1-based, counted per kind since the scenario was loaded
};

struct InputState {
  std::array<std::uint32_t, 32> counters{};  // the HID system's, by type
  bool heldLeft = false;
  bool heldRight = false;
  bool heldOther = false;
  EventFlags heldFlags = 0;
  std::array<CreationFault, 4> failing;     // by EventKind
  std::array<std::int64_t, 4> creations{};  // calls so far, by EventKind; not in the form

  // Counts one more creation of the kind; false when the scenario makes this one fail.
  bool create(EventKind kind);
  // The hardware's part of one human event: its counter, and what it presses or lets go.
  void countHuman(std::uint32_t type, EventFlags flags, std::int64_t button);
  // An event posted at the HID level changes what is held, never a counter.
  void notePostedAtHid(std::uint32_t type, EventFlags flags, std::int64_t button);
};

// The scenario form of "input": read strictly over base (throws ScenarioError naming the key),
// written in full.
InputState readInput(const nlohmann::ordered_json& value, const std::string& at,
                     const InputState& base);
nlohmann::ordered_json writeInput(const InputState& state);

}  // namespace platform::sim
