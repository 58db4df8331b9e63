#include "platform/sim/input/event_data.h"

#include <cmath>

namespace platform::sim {

namespace {

std::uint32_t number(EventField field) { return static_cast<std::uint32_t>(field); }

}  // namespace

std::int64_t EventData::integer(EventField field) const {
  auto it = fields.find(number(field));
  return it == fields.end() ? 0 : it->second.integer;
}

double EventData::real(EventField field) const {
  auto it = fields.find(number(field));
  return it == fields.end() ? 0 : it->second.real;
}

void EventData::setInteger(EventField field, std::int64_t value) {
  fields[number(field)] = {value, static_cast<double>(value)};
}

void EventData::setReal(EventField field, double value) {
  const bool fits = std::isfinite(value) && std::fabs(value) < 9.2e18;
  fields[number(field)] = {fits ? static_cast<std::int64_t>(value) : 0, value};
}

nlohmann::ordered_json eventJson(const EventData& event) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  for (const auto& [field, value] : event.fields) {
    const bool whole = static_cast<double>(value.integer) == value.real;
    fields[std::to_string(field)] =
        whole ? nlohmann::ordered_json(value.integer) : nlohmann::ordered_json(value.real);
  }
  nlohmann::ordered_json json{{"type", event.type},
                              {"location", {{"x", event.location.x}, {"y", event.location.y}}},
                              {"flags", event.flags},
                              {"timestamp", event.timestamp},
                              {"fields", fields}};
  if (event.windowLocation) {
    json["windowLocation"] = {{"x", event.windowLocation->x}, {"y", event.windowLocation->y}};
  }
  if (!event.unicode.empty()) json["unicode"] = utf8FromUtf16(event.unicode);
  return json;
}

}  // namespace platform::sim
