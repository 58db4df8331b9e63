#include "drevon/service/ax_readers.h"

#include <algorithm>

#include "drevon/history/history_unicode.h"

namespace drevon {

bool secure(const platform::AXElement& element) {
  for (const char* attribute : {platform::kAXRoleAttribute, platform::kAXSubroleAttribute}) {
    if (lowercased(attrText(element, attribute).value_or("")).find("secure") != std::string::npos) {
      return true;
    }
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
