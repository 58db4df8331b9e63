#include "platform/sim/event_data.h"

#include <cmath>

namespace platform::sim {

namespace {

std::uint32_t number(EventField field) { return static_cast<std::uint32_t>(field); }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace platform::sim
