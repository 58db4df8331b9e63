#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "drevon/history/history_lease.h"
#include "drevon/history/history_privacy_tables.h"

// Whether a window title, an element or one attribute read may be captured. Every refusal is
// silent: what may not be captured is simply left out.
//
// Thread-safety: pure functions, apart from the lease lock taken by read().

namespace drevon {

struct HistorySecurity {
  static constexpr const auto& ordinaryRoles = kHistoryOrdinaryRoles;
  static constexpr const auto& textRoles = kHistoryTextRoles;

  // Titles longer than this (UTF-16 code units) are refused, and labels count as credentials.
  static constexpr std::size_t kMaxInspectedUnits = 4096;

  // True for a present title of at most 4096 units without a private-window word.
  static bool permitsWindowTitle(const std::optional<std::string>& title);

  // True when the element is structurally safe: an ordinary role, a subrole, a protected flag
  // that is false, and neither role nor subrole naming a secure or password field.
  static bool safe(const std::optional<std::string>& role,
                   const std::optional<std::string>& subrole, std::optional<bool> protectedContent);

  // True when an element of the role may be captured with these labels.
  static bool permitsLabels(const std::string& role, const std::vector<std::string>& labels,
                            bool descriptionFailed, bool associationKnown);

  // True when any label looks like a credential field (or is too long to inspect).
  static bool credentialLabel(const std::vector<std::string>& labels);

  // Runs body, which performs a value or selection read, only when the lease observes, the
  // secure-input state is known to be off, the element is owned, its path safe, privacy
  // authorized and no label is a credential label. Returns the body's result, or absent when
  // the read is not allowed or the lease stopped observing while the body ran. The body runs
  // outside the lease's lock.
  template <typename Body>
  static std::optional<std::invoke_result_t<Body&>> read(const HistoryLease& lease,
                                                         std::optional<bool> systemSecure,
                                                         bool owned, bool safePath,
                                                         const std::vector<std::string>& labels,
                                                         bool privacyAuthorized, Body body) {
    if (!lease.valid()) return std::nullopt;
    if (systemSecure != false || !owned || !safePath || !privacyAuthorized ||
        credentialLabel(labels)) {
      return std::nullopt;
    }
    auto result = body();
    if (!lease.valid()) return std::nullopt;
    return result;
  }
};

}  // namespace drevon
