#include "drevon/history/history_projection_policy.h"

#include "drevon/history/history_privacy_tables.h"

namespace drevon {

HistoryProjectionScope HistoryProjectionPolicy::scope(const std::string& role,
                                                      const HistoryLabelAssessment& labels,
                                                      bool ancestorExcluded) {
  if (!historyRoleIn(kHistoryOrdinaryRoles, role)) return HistoryProjectionScope::denied;
  if (ancestorExcluded) return HistoryProjectionScope::excluded;
  switch (labels.kind) {
    case HistoryLabelAssessment::Kind::denied:
      return HistoryProjectionScope::denied;
    case HistoryLabelAssessment::Kind::trusted:
      return HistoryProjectionScope::included;
    case HistoryLabelAssessment::Kind::excludedAssociation:
      break;
  }
  return historyRoleIn(kHistoryTextRoles, role) ? HistoryProjectionScope::excluded
                                                : HistoryProjectionScope::denied;
}

}  // namespace drevon
