#include "common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/text.h"

namespace common {
namespace {

// What follows the backslash for each ASCII byte that needs escaping ('u' for \u00XX), else 0.
// '/' is listed here and written plain unless the style asks otherwise.
constexpr std::array<char, 128> kEscapes = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  return table;
}();

// Integral doubles up to this magnitude are exact as integers and are written as such.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// False when none of the 8 bytes at p is a control character, '"', '\\', non-ASCII or (when it
// is escaped) '/': most text is skipped over a word at a time. Each test is exact for "any byte".
inline bool mayNeedEscape(const char* p, bool slash) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  std::uint64_t found = word & kHigh;              // non-ASCII
  found |= (word - kOnes * 0x20) & ~word & kHigh;  // below 0x20
  found |= hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\'));
  if (slash) found |= hasZero(word ^ (kOnes * '/'));
  return found != 0;
}

class Writer {
 public:
  Writer(std::string& out, JsonStyle style) : style_(style), out_(out) {}

  bool write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        out_.append("null");
        return true;
      case Json::value_t::boolean:
        out_.append(value.get_ref<const Json::boolean_t&>() ? "true" : "false");
        return true;
      case Json::value_t::number_integer:
        writeInteger(value.get_ref<const Json::number_integer_t&>());
        return true;
      case Json::value_t::number_unsigned:
        writeInteger(value.get_ref<const Json::number_unsigned_t&>());
        return true;
      case Json::value_t::number_float:
        return writeDouble(value.get_ref<const Json::number_float_t&>());
      case Json::value_t::string:
        return writeString(value.get_ref<const Json::string_t&>());
      case Json::value_t::array:
        return writeArray(value.get_ref<const Json::array_t&>());
      case Json::value_t::object:
        return writeObject(value.get_ref<const Json::object_t&>());
      case Json::value_t::binary:
      case Json::value_t::discarded:
        return false;
    }
    return false;
  }

  bool writeString(std::string_view text);

 private:
  using Member = Json::object_t::value_type;

  template <typename Integer>
  void writeInteger(Integer number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  bool writeDouble(double number) {
    if (!std::isfinite(number)) return false;
    if (std::fabs(number) <= kMaxExactInteger) {
      const auto integer = static_cast<std::int64_t>(number);
      if (static_cast<double>(integer) == number) {
        if (integer == 0 && std::signbit(number)) out_.push_back('-');
        writeInteger(integer);
        return true;
      }
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
    return true;
  }

  bool writeArray(const Json::array_t& array) {
    out_.push_back('[');
    bool first = true;
    for (const Json& element : array) {
      if (!first) out_.push_back(',');
      first = false;
      if (!write(element)) return false;
    }
    out_.push_back(']');
    return true;
  }

  bool writeMember(const Member& member, bool first) {
    if (!first) out_.push_back(',');
    if (!writeString(member.first)) return false;
    out_.push_back(':');
    return write(member.second);
  }

  bool writeObject(const Json::object_t& object) {
    out_.push_back('{');
    const auto byKey = [](const Member& a, const Member& b) { return a.first < b.first; };
    // Objects built in key order (the cached ones) need no sorting.
    if (!style_.sortKeys || std::is_sorted(object.begin(), object.end(), byKey)) {
      bool first = true;
      for (const Member& member : object) {
        if (!writeMember(member, first)) return false;
        first = false;
      }
    } else {
      // members_ is a stack shared by all levels: this object's range is [base, base + size).
      const std::size_t base = members_.size();
      for (const Member& member : object) members_.push_back(&member);
      // std::string compares as unsigned bytes, which for UTF-8 is code point order.
      std::sort(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(),
                [](const Member* a, const Member* b) { return a->first < b->first; });
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (!writeMember(*members_[base + i], i == 0)) return false;
      }
      members_.resize(base);
    }
    out_.push_back('}');
    return true;
  }

  JsonStyle style_;
  std::string& out_;
  std::vector<const Member*> members_;
};

bool Writer::writeString(std::string_view text) {
  out_.push_back('"');
  const char* const end = text.data() + text.size();
  const char* plain = text.data();  // start of the bytes not yet copied
  const char* p = plain;
  while (p != end) {
    while (end - p >= 8 && !mayNeedEscape(p, style_.escapeSlash)) p += 8;
    if (p == end) break;
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) {
      // A run of non-ASCII bytes is valid exactly when it is valid UTF-8 on its own.
      const char* runEnd = p + 1;
      while (runEnd != end && static_cast<unsigned char>(*runEnd) >= 0x80) ++runEnd;
      if (!isValidUtf8(std::string_view(p, static_cast<std::size_t>(runEnd - p)))) return false;
      p = runEnd;
      continue;
    }
    const char escape = kEscapes[byte];
    if (escape == 0 || (escape == '/' && !style_.escapeSlash)) {
      ++p;
      continue;
    }
    out_.append(plain, p);
    out_.push_back('\\');
    out_.push_back(escape);
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      out_.append("00");
      out_.push_back(kHex[byte >> 4]);
      out_.push_back(kHex[byte & 0xF]);
    }
    plain = ++p;
  }
  out_.append(plain, end);
  out_.push_back('"');
  return true;
}

// Refuses nesting deeper than kMaxJsonDepth before the parser builds anything, and any NUL byte,
// at which the parser would stop as if the text ended there (a raw NUL is never valid JSON).
// Brackets inside strings do not count; a malformed text that passes is left to the parser.
bool passesPrescan(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (c == '\0') return false;
    if (escaped) {
      escaped = false;
    } else if (inString) {
      if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool appendJson(std::string& out, const Json& value, JsonStyle style) {
  return Writer(out, style).write(value);
}

bool appendJsonString(std::string& out, std::string_view text, JsonStyle style) {
  return Writer(out, style).writeString(text);
}

std::optional<std::string> writeJson(const Json& value, JsonStyle style) {
  std::string out;
  out.reserve(256);
  if (!appendJson(out, value, style)) return std::nullopt;
  return out;
}

std::optional<Json> parseJsonValueOrThrowBadAlloc(std::string_view text) {
  // The parser would skip a byte order mark; a JSON text must not carry one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!passesPrescan(text)) return std::nullopt;
  try {
    Json value = Json::parse(text.data(), text.data() + text.size(), nullptr,
                             /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> parseJsonValue(std::string_view text) {
  try {
    return parseJsonValueOrThrowBadAlloc(text);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> parseJsonDocument(std::string_view text) {
  std::optional<Json> value = parseJsonValue(text);
  if (value && !value->is_object() && !value->is_array()) return std::nullopt;
  return value;
}

}  // namespace common
