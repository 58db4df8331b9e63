#include "drevon/service/ax_readers.h"

#include <algorithm>

#include "drevon/history/history_unicode.h"

namespace drevon {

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
