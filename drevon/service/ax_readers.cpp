#include "drevon/service/ax_readers.h"

#include <algorithm>

#include "drevon/history/history_unicode.h"

namespace drevon {

std::optional<platform::AXValue> attr(const platform::AXElement& element,
                                      std::string_view attribute) {
  platform::AXValue value;
  if (platform::copyAttributeValue(element, attribute, value) != platform::kAXErrorSuccess) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> attrText(const platform::AXElement& element,
                                    std::string_view attribute) {
  std::optional<platform::AXValue> value = attr(element, attribute);
  if (!value) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&value->value)) return std::move(*text);
  return std::nullopt;
}

namespace {

bool saysSecure(const std::optional<std::string>& text) {
  return lowercased(text.value_or("")).find("secure") != std::string::npos;
}

}  // namespace

bool secure(const platform::AXElement& element) {
  return secure(element, attrText(element, platform::kAXRoleAttribute));
}

bool secure(const platform::AXElement& element, const std::optional<std::string>& role) {
  if (saysSecure(role) || saysSecure(attrText(element, platform::kAXSubroleAttribute))) {
    return true;
  }
  const std::optional<platform::AXValue> flag =
      attr(element, platform::kAXProtectedContentAttribute);
  const bool* protectedContent = flag ? std::get_if<bool>(&flag->value) : nullptr;
  return protectedContent && *protectedContent;
}

std::vector<std::string> supportedAXActions(const platform::AXElement& element,
                                            const std::map<std::string, std::string>& actionNames) {
  std::vector<std::string> offered;
  if (platform::copyActionNames(element, offered) != platform::kAXErrorSuccess) return {};
  std::vector<std::string> names;
  for (const auto& [name, action] : actionNames) {
    if (std::find(offered.begin(), offered.end(), action) != offered.end()) names.push_back(name);
  }
  return names;
}

}  // namespace drevon
