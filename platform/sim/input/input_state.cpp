#include "platform/sim/input/input_state.h"

#include <algorithm>
#include <limits>

#include "platform/sim/world/scenario_values.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

using scenario_value::fail;

constexpr const char* kKindNames[] = {"empty", "mouse", "keyboard", "scrollWheel"};

bool* heldButton(InputState& s, std::int64_t button) {
  return button == 0 ? &s.heldLeft : button == 1 ? &s.heldRight : &s.heldOther;
}

// Presses and releases of a button, by type; 0 for other types.
int buttonChange(std::uint32_t type) {
  switch (static_cast<EventType>(type)) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
      return 1;
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp:
      return -1;
    default:
      return 0;
  }
}

void hold(InputState& s, std::uint32_t type, EventFlags flags, std::int64_t button) {
  if (const int change = buttonChange(type)) *heldButton(s, button) = change > 0;
  if (type == static_cast<std::uint32_t>(EventType::flagsChanged)) s.heldFlags = flags;
}

CreationFault readFault(const Json& v, const std::string& at) {
  CreationFault fault;
  if (v.is_boolean()) {
    fault.always = v.get<bool>();
    return fault;
  }
  if (!v.is_array()) fail(at, "expected a boolean or an array of call numbers");
  for (const Json& n : v) {
    if (!n.is_number_integer() || n.get<std::int64_t>() < 1) {
      fail(at, "expected call numbers from 1");
    }
    fault.calls.push_back(n.get<std::int64_t>());
  }
  return fault;
}

}  // namespace

const std::vector<InputType>& humanInputTypes() {
  static const auto* const types = new std::vector<InputType>{
      {EventType::mouseMoved, "mouseMoved"},
      {EventType::leftMouseDragged, "leftMouseDragged"},
      {EventType::rightMouseDragged, "rightMouseDragged"},
      {EventType::otherMouseDragged, "otherMouseDragged"},
      {EventType::leftMouseDown, "leftMouseDown"},
      {EventType::leftMouseUp, "leftMouseUp"},
      {EventType::rightMouseDown, "rightMouseDown"},
      {EventType::rightMouseUp, "rightMouseUp"},
      {EventType::otherMouseDown, "otherMouseDown"},
      {EventType::otherMouseUp, "otherMouseUp"},
      {EventType::keyDown, "keyDown"},
      {EventType::keyUp, "keyUp"},
      {EventType::flagsChanged, "flagsChanged"},
      {EventType::scrollWheel, "scrollWheel"},
  };
  return *types;
}

std::optional<EventType> humanInputType(std::string_view name) {
  for (const InputType& t : humanInputTypes()) {
    if (name == t.name) return t.type;
  }
  return std::nullopt;
}

bool isMouseType(std::uint32_t type) {
  return (type >= 1 && type <= 7) || (type >= 25 && type <= 27);
}

const char* eventKindName(EventKind kind) { return kKindNames[static_cast<int>(kind)]; }

bool InputState::create(EventKind kind) {
  const auto k = static_cast<std::size_t>(kind);
  const std::int64_t call = ++creations[k];
  const CreationFault& fault = failing[k];
  return !fault.always &&
         std::find(fault.calls.begin(), fault.calls.end(), call) == fault.calls.end();
}

void InputState::countHuman(std::uint32_t type, EventFlags flags, std::int64_t button) {
  if (type < counters.size()) ++counters[type];  // wraps as the system's 32-bit count does
  hold(*this, type, flags, button);
}

void InputState::notePostedAtHid(std::uint32_t type, EventFlags flags, std::int64_t button) {
  hold(*this, type, flags, button);
}

InputState readInput(const Json& value, const std::string& at, const InputState& base) {
  if (!value.is_object()) fail(at, "expected an object");
  InputState s = base;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "counters") {
      if (!v.is_object()) fail(where, "expected an object");
      s.counters = {};  // a type not given counts from 0
      for (const auto& [name, count] : v.items()) {
        const std::optional<EventType> type = humanInputType(name);
        if (!type) fail(where + "/" + name, "unknown event type");
        if (!count.is_number_unsigned() ||
            count.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
          fail(where + "/" + name, "expected an integer from 0 to 4294967295");
        }
        s.counters[static_cast<std::size_t>(*type)] = count.get<std::uint32_t>();
      }
    } else if (key == "held") {
      if (!v.is_object()) fail(where, "expected an object");
      for (const auto& [name, h] : v.items()) {
        const std::string w = where + "/" + name;
        bool* button = name == "left"    ? &s.heldLeft
                       : name == "right" ? &s.heldRight
                       : name == "other" ? &s.heldOther
                                         : nullptr;
        if (button) {
          if (!h.is_boolean()) fail(w, "expected a boolean");
          *button = h.get<bool>();
        } else if (name == "flags") {
          if (!h.is_number_unsigned()) fail(w, "expected an integer >= 0");
          s.heldFlags = h.get<EventFlags>();
        } else {
          fail(w, "unknown key");
        }
      }
    } else if (key == "failingCreation") {
      if (!v.is_object()) fail(where, "expected an object");
      s.failing = {};
      for (const auto& item : v.items()) {
        const std::string& name = item.key();
        const Json& f = item.value();
        auto it = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                               [&](const char* n) { return name == n; });
        if (it == std::end(kKindNames)) fail(where + "/" + name, "unknown event kind");
        s.failing[static_cast<std::size_t>(it - std::begin(kKindNames))] =
            readFault(f, where + "/" + name);
      }
    } else {
      fail(where, "unknown key");
    }
  }
  return s;
}

Json writeInput(const InputState& state) {
  Json counters = Json::object();
  for (const InputType& t : humanInputTypes()) {
    counters[t.name] = state.counters[static_cast<std::size_t>(t.type)];
  }
  Json failing = Json::object();
  for (std::size_t k = 0; k < state.failing.size(); ++k) {
    const CreationFault& f = state.failing[k];
    if (f.always) {
      failing[kKindNames[k]] = true;
    } else if (!f.calls.empty()) {
      failing[kKindNames[k]] = f.calls;
    }
  }
  return Json{{"counters", counters},
              {"held",
               {{"left", state.heldLeft},
                {"right", state.heldRight},
                {"other", state.heldOther},
                {"flags", state.heldFlags}}},
              {"failingCreation", failing}};
}

}  // namespace platform::sim
