#include "drevon/history/history_metadata.h"

namespace drevon {
namespace {

using Kind = HistoryAttributeValue::Kind;

// A scalar read fenced by current() on both sides.
std::optional<HistoryAttributeRead> fencedScalar(const std::string& name,
                                                 const std::function<bool()>& current,
                                                 const HistoryMetadata::Scalar& scalar) {
  if (!current()) return std::nullopt;
  HistoryAttributeRead outcome = scalar(name);
  if (!current()) return std::nullopt;
  return outcome;
}

// The outcome when it may stand for the attribute; absent otherwise. The role is the one
// attribute whose absence makes the element unreadable.
std::optional<HistoryAttributeRead> accepted(const HistoryMetadata::Attribute& attribute,
                                             bool first, HistoryMetadata::Group group,
                                             HistoryAttributeRead outcome) {
  const auto& [error, value] = outcome;
  if (error == kAXSuccess) {
    if (value && value->kind == attribute.kind) return outcome;
    return std::nullopt;
  }
  if (error == kAXNoValue || error == kAXAttributeUnsupported) {
    if (value) return std::nullopt;
    if (first && group == HistoryMetadata::Group::structural) return std::nullopt;
    return outcome;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<HistoryMetadata::Attribute>& HistoryMetadata::names(Group group) {
  static const std::vector<Attribute> structural{
      {"AXRole", Kind::string}, {"AXSubrole", Kind::string}, {"AXProtectedContent", Kind::boolean}};
  static const std::vector<Attribute> privacy{{"AXPrivateBrowsing", Kind::boolean},
                                              {"AXIncognito", Kind::boolean},
                                              {"AXIsPrivate", Kind::boolean},
                                              {"AXInPrivate", Kind::boolean}};
  return group == Group::structural ? structural : privacy;
}

std::optional<std::vector<HistoryAttributeRead>> HistoryMetadata::read(
    Group group, const std::function<bool()>& current, const Bulk& bulk, const Scalar& scalar) {
  const std::vector<Attribute>& attributes = names(group);
  std::vector<std::string> keys;
  for (const Attribute& attribute : attributes) keys.push_back(attribute.name);

  if (!current()) return std::nullopt;
  const auto [bulkError, values] = bulk(keys);
  if (!current()) return std::nullopt;

  std::vector<HistoryAttributeRead> outcomes;
  if (bulkError == kAXNotImplemented) {
    for (const std::string& key : keys) {
      std::optional<HistoryAttributeRead> outcome = fencedScalar(key, current, scalar);
      if (!outcome) return std::nullopt;
      outcomes.push_back(std::move(*outcome));
    }
  } else if (bulkError != kAXSuccess) {
    return std::nullopt;
  } else {
    if (!values || values->size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const HistoryAttributeValue& element = (*values)[i];
      if (element.kind == Kind::null) {
        std::optional<HistoryAttributeRead> outcome = fencedScalar(keys[i], current, scalar);
        if (!outcome) return std::nullopt;
        outcomes.push_back(std::move(*outcome));
      } else if (element.kind == Kind::error) {
        if (!element.error || *element.error == kAXSuccess) return std::nullopt;
        outcomes.emplace_back(*element.error, std::nullopt);
      } else {
        outcomes.emplace_back(kAXSuccess, element);
      }
    }
  }

  for (std::size_t i = 0; i < attributes.size(); ++i) {
    std::optional<HistoryAttributeRead> outcome =
        accepted(attributes[i], i == 0, group, std::move(outcomes[i]));
    if (!outcome) return std::nullopt;
    outcomes[i] = std::move(*outcome);
  }
  return outcomes;
}

}  // namespace drevon
