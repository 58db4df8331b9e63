#include "drevon/history/history_security.h"

#include <array>
#include <string_view>

#include "common/text.h"
#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_unicode.h"

namespace drevon {
namespace {

constexpr std::array<std::string_view, 2> kSecretFieldWords{"secure", "password"};

// Never destroyed: the capture thread may still read labels while the process exits.
const HistoryPattern& credentialLabelPattern() {
  static const HistoryPattern* const pattern = new HistoryPattern(kHistoryCredentialLabelPattern);
  return *pattern;
}

}  // namespace

bool HistorySecurity::permitsWindowTitle(const std::optional<std::string>& title) {
  if (!title || common::utf16Length(*title) > kMaxInspectedUnits) return false;
  return !containsAny(lowercased(*title), kHistoryPrivateWindowWords);
}

bool HistorySecurity::safe(const std::optional<std::string>& role,
                           const std::optional<std::string>& subrole,
                           std::optional<bool> protectedContent) {
  if (!role || !historyRoleIn(kHistoryOrdinaryRoles, *role)) return false;
  if (!subrole) return false;
  if (protectedContent != false) return false;
  return !containsAny(lowercased(*role), kSecretFieldWords) &&
         !containsAny(lowercased(*subrole), kSecretFieldWords);
}

bool HistorySecurity::permitsLabels(const std::string& role, const std::vector<std::string>& labels,
                                    bool descriptionFailed, bool associationKnown) {
  if (!historyRoleIn(kHistoryOrdinaryRoles, role) || !associationKnown) return false;
  if (credentialLabel(labels)) return false;
  if (!descriptionFailed) return true;
  if (!historyRoleIn(kHistoryTextRoles, role)) return false;
  for (const std::string& label : labels) {
    if (!common::isBlank(label)) return true;
  }
  return false;
}

bool HistorySecurity::credentialLabel(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    if (common::utf16Length(label) > kMaxInspectedUnits) return true;
    // A pattern that cannot run proves nothing safe.
    if (credentialLabelPattern().finds(label) != false) return true;
  }
  return false;
}

}  // namespace drevon
