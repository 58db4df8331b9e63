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

}  // namespace drevon
