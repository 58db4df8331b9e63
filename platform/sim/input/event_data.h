#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "platform/event.h"

// One input event as the system keeps it, and its form in the record.
//
// Thread-safety: plain values and pure functions.

namespace platform::sim {

struct EventFieldValue {
  std::int64_t integer = 0;
  double real = 0;
};

struct EventData {
  std::uint32_t type = 0;
  std::map<std::uint32_t, EventFieldValue> fields;  // the fields set, by number
  EventPoint location;
  std::optional<EventPoint> windowLocation;  // set by the window-location call alone
  std::uint64_t timestamp = 0;
  EventFlags flags = 0;
  std::u16string unicode;

  std::int64_t integer(EventField field) const;
  double real(EventField field) const;
  void setInteger(EventField field, std::int64_t value);
  void setReal(EventField field, double value);
};

// {"type", "location": {"x","y"}, "flags", "timestamp", "fields": {"<number>": value},
// "windowLocation" and "unicode" (UTF-8) only when set}. A field whose value is whole is written as
// an integer.
nlohmann::ordered_json eventJson(const EventData& event);

using common::utf16FromUtf8;
using common::utf8FromUtf16;

}  // namespace platform::sim
