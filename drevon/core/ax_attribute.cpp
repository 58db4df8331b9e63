#include "drevon/core/ax_attribute.h"

#include <utility>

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

std::optional<bool> attrFlag(const platform::AXElement& element, std::string_view attribute) {
  const std::optional<platform::AXValue> value = attr(element, attribute);
  const bool* flag = value ? std::get_if<bool>(&value->value) : nullptr;
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<platform::AXElement> attrElement(const platform::AXElement& element,
                                               std::string_view attribute) {
  const std::optional<platform::AXValue> value = attr(element, attribute);
  const auto* found = value ? std::get_if<platform::AXElement>(&value->value) : nullptr;
  return found ? std::optional<platform::AXElement>(*found) : std::nullopt;
}

}  // namespace drevon
