#include <algorithm>
#include <utility>

#include "common/text.h"
#include "drevon/history/history_ancestry.h"
#include "drevon/history/history_reader.h"
#include "drevon/history/history_security.h"
#include "drevon/history/history_text.h"

namespace drevon {
namespace {

constexpr std::size_t kLabelUnits = 4096;
constexpr std::size_t kTitleUnits = 512;

bool skipped(platform::AXError error) {
  return error == platform::kAXErrorNoValue || error == platform::kAXErrorAttributeUnsupported;
}

const platform::AXElement* elementOf(const HistoryReader::Read& read) {
  return read.value ? std::get_if<platform::AXElement>(&read.value->value) : nullptr;
}

// The parent path of a dotted path; absent for the window's "0".
std::optional<std::string> parentPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return path.substr(0, dot);
}

}  // namespace

std::optional<std::vector<HistoryReader::Element>> HistoryReader::structuralAncestry(
    const Element& element, const Element& root, bool nativeOnly) {
  std::vector<Element> seen;
  Element current = element;
  for (std::size_t steps = 0; steps < kMaxAncestry; ++steps) {
    const std::optional<Metadata> data = metadata(current);
    if (!data || !HistorySecurity::safe(data->role, data->subrole, data->protectedContent)) {
      return std::nullopt;
    }
    if (nativeOnly && data->role == "AXWebArea") return std::nullopt;
    if (std::find(seen.begin(), seen.end(), current) != seen.end()) return std::nullopt;
    seen.push_back(current);
    const Node* node = nullptr;
    if (activeRecovery || navigationGraph) {
      std::size_t count = 0;
      for (const Node& candidate : candidateNodes) {
        if (!(candidate.element == current)) continue;
        if (count++ == 0) node = &candidate;
      }
      if (node == nullptr || node->role != data->role) return std::nullopt;
      if (navigationGraph && count != 1) return std::nullopt;
    }
    if (current == root) {
      std::reverse(seen.begin(), seen.end());
      return seen;
    }
    const Read parent = readMetadata(current, platform::kAXParentAttribute);
    const Element* up = elementOf(parent);
    if (up == nullptr) return std::nullopt;
    if (node != nullptr) {
      const std::optional<std::string> above = parentPath(node->path);
      if (!above) return std::nullopt;
      const auto found = std::find_if(candidateNodes.begin(), candidateNodes.end(),
                                      [&](const Node& c) { return c.path == *above; });
      if (found == candidateNodes.end() || !(found->element == *up)) return std::nullopt;
    }
    current = *up;
  }
  return std::nullopt;
}

std::optional<HistoryReader::OwnLabelMetadata> HistoryReader::ownLabelMetadata(
    const Element& element, const std::string& role) {
  OwnLabelMetadata own;
  for (const char* name : {platform::kAXIdentifierAttribute, platform::kAXTitleAttribute,
                           platform::kAXDescriptionAttribute, "AXHelp"}) {
    const std::string attribute = name;
    const Read read = readMetadata(element, attribute);
    if (attribute == platform::kAXDescriptionAttribute && read.error == platform::kAXErrorFailure) {
      if (!historyRoleIn(HistorySecurity::textRoles, role)) return std::nullopt;
      own.descriptionFailed = true;
      continue;
    }
    if (skipped(read.error)) continue;
    if (read.error != platform::kAXErrorSuccess) return std::nullopt;
    const std::string* text = read.value ? std::get_if<std::string>(&read.value->value) : nullptr;
    if (text == nullptr || common::utf16Length(*text) > kLabelUnits) return std::nullopt;
    own.labels.push_back(*text);
    if (attribute == platform::kAXTitleAttribute)
      own.title = HistoryText::clean(*text, kTitleUnits);
    if (attribute == platform::kAXIdentifierAttribute || attribute == platform::kAXTitleAttribute) {
      own.names.push_back(*text);
    }
    if (HistorySecurity::credentialLabel(own.labels)) return own;
  }
  return own;
}

bool HistoryReader::pathElementPermitted(const Element& element, LabelProof& proof) {
  const HistoryLabelAssessment assessment = assessLabels(element, proof);
  return assessment.kind == HistoryLabelAssessment::Kind::trusted &&
         !HistorySecurity::credentialLabel(assessment.labels);
}

HistoryLabelAssessment HistoryReader::collectLabels(const Element& element, LabelProof& proof) {
  using Assessment = HistoryLabelAssessment;
  if (!privacyAuthorized) return Assessment::denied();
  const std::optional<Metadata> data = metadata(element);
  if (!data || !HistorySecurity::safe(data->role, data->subrole, data->protectedContent)) {
    return Assessment::denied();
  }
  const std::optional<OwnLabelMetadata> own = ownLabelMetadata(element, data->role);
  if (!own || !boundRoot) return Assessment::denied();
  const Element root = *boundRoot;
  if (HistorySecurity::credentialLabel(own->labels)) {
    return Assessment::trusted(own->labels, own->title);
  }
  if (own->descriptionFailed && !structuralAncestry(element, root, true)) {
    return Assessment::denied();
  }
  std::vector<std::string> labels = own->labels;
  std::vector<std::string> names = own->names;
  const Read titleRead = readMetadata(element, "AXTitleUIElement");
  if (!skipped(titleRead.error)) {
    const Element* titleElement = elementOf(titleRead);
    if (titleRead.error != platform::kAXErrorSuccess || titleElement == nullptr ||
        *titleElement == element) {
      return Assessment::denied();
    }
    const Element title = *titleElement;
    const std::optional<Metadata> titleData = metadata(title);
    if (!titleData) return Assessment::denied();
    if (titleData->role != "AXStaticText") {
      if (historyRoleIn(HistorySecurity::textRoles, data->role) &&
          structuralAncestry(element, root, true)) {
        return Assessment::excludedAssociation();
      }
      return Assessment::denied();
    }
    if (!HistorySecurity::safe(titleData->role, titleData->subrole, titleData->protectedContent)) {
      return Assessment::denied();
    }
    const std::optional<std::vector<Element>> titlePath = structuralAncestry(title, root, false);
    if (!titlePath) return Assessment::denied();
    if (!skipped(readMetadata(title, "AXTitleUIElement").error)) return Assessment::denied();
    std::vector<HistoryElementKey> ancestors;
    for (std::size_t i = 0; i + 1 < titlePath->size(); ++i) {
      ancestors.push_back(HistoryElementKey{(*titlePath)[i]});
    }
    if (!HistoryAncestry::permitsSecurityLabelAncestors(
            ancestors, HistoryElementKey{element}, true, [&](const HistoryElementKey& other) {
              return pathElementPermitted(other.element, proof);
            })) {
      return Assessment::denied();
    }
    const std::optional<OwnLabelMetadata> titleOwn = ownLabelMetadata(title, titleData->role);
    if (!titleOwn) return Assessment::denied();
    if (HistorySecurity::credentialLabel(titleOwn->labels)) {
      std::vector<std::string> joined = own->labels;
      joined.insert(joined.end(), titleOwn->labels.begin(), titleOwn->labels.end());
      return Assessment::trusted(std::move(joined), own->title);
    }
    bool gave = false;
    for (const char* name : {platform::kAXTitleAttribute, platform::kAXValueAttribute}) {
      if (!privacyAuthorized || !policyProof()) return Assessment::denied();
      const Read read = this->read(title, name);
      if (skipped(read.error)) continue;
      const std::string* text = read.value ? std::get_if<std::string>(&read.value->value) : nullptr;
      if (read.error != platform::kAXErrorSuccess || text == nullptr ||
          common::utf16Length(*text) > kTitleUnits) {
        return Assessment::denied();
      }
      labels.push_back(*text);
      names.push_back(*text);
      if (!text->empty()) gave = true;
      if (HistorySecurity::credentialLabel(labels)) {
        return Assessment::trusted(std::move(labels), own->title);
      }
    }
    if (!gave) return Assessment::denied();
  }
  if (HistorySecurity::permitsLabels(data->role, names, own->descriptionFailed, true)) {
    return Assessment::trusted(std::move(labels), own->title);
  }
  return Assessment::denied();
}

HistoryLabelAssessment HistoryReader::assessLabels(const Element& element, LabelProof& proof) {
  for (const auto& [cached, assessment] : proof.cache) {
    if (cached == element) return assessment;
  }
  const HistoryElementKey key{element};
  if (!proof.budget.enter(key)) return HistoryLabelAssessment::denied();
  struct Leave {
    LabelProof& proof;
    const HistoryElementKey& key;
    ~Leave() { proof.budget.leave(key); }
  } leave{proof, key};
  HistoryLabelAssessment assessment = collectLabels(element, proof);
  proof.cache.emplace_back(element, assessment);
  return assessment;
}

HistoryLabelAssessment HistoryReader::labelAssessment(const Element& element) {
  if (!privacyAuthorized || !boundRoot) return HistoryLabelAssessment::denied();
  const std::optional<std::vector<Element>> path = structuralAncestry(element, *boundRoot, false);
  if (!path) return HistoryLabelAssessment::denied();
  LabelProof proof;
  const std::vector<Element> ancestors(path->begin(), path->end() - 1);
  if (!HistoryAncestry::permitsRootToLeaf(
          ancestors, [&](const Element& e) { return pathElementPermitted(e, proof); })) {
    return HistoryLabelAssessment::denied();
  }
  return assessLabels(element, proof);
}

bool HistoryReader::proofPath(const Element& element, const Element& root) {
  const std::optional<std::vector<Element>> path = structuralAncestry(element, root, false);
  if (!path) return false;
  LabelProof proof;
  return HistoryAncestry::permitsRootToLeaf(
      *path, [&](const Element& e) { return pathElementPermitted(e, proof); });
}

}  // namespace drevon
