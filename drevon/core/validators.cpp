#include "drevon/core/validators.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "drevon/core/failure.h"

namespace drevon {
namespace {

const common::Json* field(const common::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

[[noreturn]] void invalid(std::string_view prefix, std::string_view key) {
  std::string message(prefix);
  message += key;
  fail("invalid-request", std::move(message));
}

}  // namespace

void keys(const common::Json& object, std::initializer_list<std::string_view> allowed,
          std::initializer_list<std::string_view> required) {
  bool ok = object.is_object();
  if (ok) {
    for (const auto& item : object.items()) {
      if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) ok = false;
    }
    for (std::string_view key : required) {
      if (!object.contains(key)) ok = false;
    }
  }
  if (!ok) fail("invalid-request", "Missing or unknown fields");
}

std::string string(const common::Json& object, std::string_view key, std::size_t max, bool empty) {
  const common::Json* value = field(object, key);
  if (value == nullptr || !value->is_string()) invalid("Invalid string field: ", key);
  const auto& text = value->get_ref<const std::string&>();
  if (common::utf16Length(text) > max || (!empty && common::isBlank(text))) {
    invalid("Invalid string field: ", key);
  }
  return text;
}

double number(const common::Json& object, std::string_view key, double min, double max,
              bool integer) {
  const common::Json* value = field(object, key);
  if (value == nullptr || !value->is_number()) invalid("Invalid numeric field: ", key);
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < min || number > max ||
      (integer && std::round(number) != number)) {
    invalid("Invalid numeric field: ", key);
  }
  return number;
}

const common::Json& dictionary(const common::Json& object, std::string_view key) {
  const common::Json* value = field(object, key);
  if (value == nullptr || !value->is_object()) invalid("Invalid object field: ", key);
  return *value;
}

bool boolean(const common::Json& object, std::string_view key) {
  const common::Json* value = field(object, key);
  if (value == nullptr || !value->is_boolean()) invalid("Invalid boolean field: ", key);
  return value->get<bool>();
}

std::string clipped(const std::optional<std::string>& text, std::size_t max) {
  if (!text) return {};
  return common::clipGraphemes(*text, max);
}

}  // namespace drevon
