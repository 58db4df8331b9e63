#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drevon/history/history_attribute_value.h"

// The typed read of the two attribute groups the history judges an element by: its structure
// (role, subrole, protected content) and a window's private-browsing markers. Any malformed or
// failed attribute makes the whole read absent rather than a guess.
//
// Thread-safety: pure functions (as pure as the reads given).

namespace drevon {

struct HistoryMetadata {
  enum class Group { structural, privacy };

  struct Attribute {
    std::string name;
    HistoryAttributeValue::Kind kind;  // the type its value must have
  };

  // The group's attributes, in the order they are read and answered.
  static const std::vector<Attribute>& names(Group group);

  // Reads every name at once: an error code and, on success, one value per name (null where
  // the bulk read gave none).
  using Bulk =
      std::function<std::pair<std::int32_t, std::optional<std::vector<HistoryAttributeValue>>>(
          const std::vector<std::string>&)>;
  // Reads one attribute.
  using Scalar = std::function<HistoryAttributeRead(const std::string&)>;

  // One accepted (error, value) pair per attribute of the group, in the group's order; absent
  // when current() stops answering true, or when any attribute is malformed or failed.
  static std::optional<std::vector<HistoryAttributeRead>> read(Group group,
                                                               const std::function<bool()>& current,
                                                               const Bulk& bulk,
                                                               const Scalar& scalar);
};

}  // namespace drevon
