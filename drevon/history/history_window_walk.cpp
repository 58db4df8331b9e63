#include <algorithm>
#include <set>
#include <utility>

#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_reader.h"
#include "drevon/history/history_security.h"
#include "drevon/history/history_tab_proof.h"
#include "drevon/history/history_unicode.h"
#include "platform/clock.h"

namespace drevon {
namespace {

bool skipped(platform::AXError error) {
  return error == platform::kAXErrorNoValue || error == platform::kAXErrorAttributeUnsupported;
}

std::optional<std::string> parentPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return path.substr(0, dot);
}

bool browser(const HistoryAttachment& attachment) {
  return containsAny(lowercased(attachment.app().bundleIdentifier().value_or("")),
                     kHistoryBrowserWords);
}

struct WalkEntry {
  platform::AXElement element;
  std::int64_t depth = 0;
  std::string path;
  std::optional<bool> privateState;
};

// The private-browsing answer of the element's four attributes: false when one said false, absent
// when none answered; no answer at all when the group is malformed or any says true.
struct PrivateAnswer {
  bool valid = false;
  bool answered = false;
};

PrivateAnswer privateAnswer(const std::optional<std::vector<HistoryAttributeRead>>& group) {
  if (!group) return {};
  PrivateAnswer answer{true, false};
  for (const auto& [error, value] : *group) {
    if (skipped(error)) continue;
    if (error != kAXSuccess || !value || value->kind != HistoryAttributeValue::Kind::boolean ||
        value->flag) {
      return {};
    }
    answer.answered = true;
  }
  return answer;
}

}  // namespace

std::optional<HistoryReader::Admission> HistoryReader::preflightMetadata(
    const std::shared_ptr<HistoryAttachment>& attachment, bool allowFocusRecovery,
    bool allowNavigation) {
  const Element root = attachment->root();
  if (!owned(*attachment) || !structuralAncestry(root, root, false)) return std::nullopt;
  std::optional<Stamp> firstBinding;
  if (allowNavigation) {
    std::lock_guard guard(attachment->lock());
    // Without a quiet moment no navigation key can be proven; the window still can.
    firstBinding = attachment->navigationBinding();
  }
  Stamp before;
  {
    std::lock_guard guard(attachment->lock());
    before = attachment->stampLocked();
  }
  const Read focused = readMetadata(attachment->axApp(), platform::kAXFocusedUIElementAttribute);
  const Element* focusedElement =
      focused.value ? std::get_if<Element>(&focused.value->value) : nullptr;
  if (focusedElement == nullptr || !structuralAncestry(*focusedElement, root, false)) {
    return std::nullopt;
  }
  boundFocused = *focusedElement;
  {
    std::lock_guard guard(attachment->lock());
    recoveryBinding = Stamp::binding(before, attachment->stampLocked());
    if (firstBinding) {
      const std::optional<Stamp> again = attachment->navigationBinding();
      if (again && *again == *firstBinding) {
        navigationBinding = again;
        navigationAttachment = attachment;
      }
    }
  }

  const bool isBrowser = browser(*attachment);
  bool web = isBrowser;
  std::optional<bool> privateState;
  std::set<std::string> hosts;
  std::vector<Node> nodes;
  // Entries stay in the queue once processed: its length counts every element the walk reached.
  std::vector<WalkEntry> queue{{root, 0, "0", std::nullopt}};
  const HistorySettings& settings = lease()->settings();
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if (next >= kMaxWalk) return std::nullopt;
    WalkEntry entry = queue[next];
    if (!admitted(metadataProofDepth == 0)) return std::nullopt;
    ++structuralVisits;
    const std::optional<Metadata> data = metadata(entry.element);
    if (!data) return std::nullopt;
    const std::string role = lowercased(data->role);
    const std::string subrole = lowercased(data->subrole);
    if (data->protectedContent || role.find("secure") != std::string::npos ||
        role.find("password") != std::string::npos || subrole.find("secure") != std::string::npos ||
        subrole.find("password") != std::string::npos) {
      continue;
    }
    if (!historyRoleIn(HistorySecurity::ordinaryRoles, data->role)) return std::nullopt;
    const PrivateAnswer answer =
        privateAnswer(metadataGroup(entry.element, HistoryMetadata::Group::privacy));
    if (!answer.valid) return std::nullopt;
    if (answer.answered) entry.privateState = false;
    std::optional<std::string> elementHost;
    const bool isWindow = entry.path == "0";
    const bool webArea = data->role == "AXWebArea";
    if (isWindow || webArea || answer.answered) elementHost = host(entry.element);
    if (isWindow) {
      privateState = entry.privateState;
      if (elementHost) hosts.insert(*elementHost);
    }
    if (webArea) {
      if (entry.privateState != false) return std::nullopt;
      if (elementHost) {
        hosts.insert(*elementHost);
      } else if (!settings.includedDomains.empty() || !settings.excludedDomains.empty()) {
        return std::nullopt;
      }
      web = true;
    }
    if (isWindow || webArea || answer.answered) {
      privacyWitnesses.push_back({entry.element, answer.answered, elementHost});
    }
    nodes.push_back(Node{entry.element, data->role, entry.path, std::nullopt});

    if (!admitted(metadataProofDepth == 0)) return std::nullopt;
    Element target = entry.element;
    target.setMessagingTimeout(kMessagingTimeout);
    std::int64_t count = 0;
    const platform::AXError counted =
        platform::getAttributeValueCount(target, platform::kAXChildrenAttribute, count);
    if (skipped(counted)) {
      count = 0;
    } else if (counted != platform::kAXErrorSuccess) {
      return std::nullopt;
    }
    if (count < 0 || count > static_cast<std::int64_t>(kMaxWalk - queue.size())) {
      return std::nullopt;
    }
    if (count > 0) {
      if (entry.depth > kMaxParentDepth) return std::nullopt;
      if (!admitted(metadataProofDepth == 0)) return std::nullopt;
      std::vector<platform::AXValue> children;
      if (platform::copyAttributeValues(target, platform::kAXChildrenAttribute, 0, count,
                                        children) != platform::kAXErrorSuccess ||
          static_cast<std::int64_t>(children.size()) != count) {
        return std::nullopt;
      }
      for (std::size_t i = 0; i < children.size(); ++i) {
        const Element* child = std::get_if<Element>(&children[i].value);
        if (child == nullptr) return std::nullopt;
        queue.push_back(
            {*child, entry.depth + 1, entry.path + "." + std::to_string(i), entry.privateState});
      }
    }
    selectNavigation();
  }
  if (web && !isBrowser) privateState = false;
  const std::vector<std::string> hostList(hosts.begin(), hosts.end());
  if (!settings.permitsWeb(web, privateState, hostList, true) || !owned(*attachment) ||
      !permitsRootTitle()) {
    return std::nullopt;
  }
  candidateNodes = nodes;
  candidateWeb = web;
  candidateDomain = hostList.empty() ? std::nullopt : std::optional<std::string>(hostList.front());
  if (web || !hosts.empty()) {
    navigationInput.reset();
    navigationBinding.reset();
    navigationAttachment.reset();
  }
  recoveryArmed = allowFocusRecovery && recoveryBinding.has_value();
  privacyAuthorized = true;
  if (navigationInput) {
    recoveryArmed = false;
    return Admission{*navigationInput};
  }
  if (!privacyAuthorized || !policyProof()) return std::nullopt;
  if (!privacyAuthorized || !metadataProof(false, [&] { return proofPath(root, root); }) ||
      !metadataProof(false, [&] { return proofPath(*boundFocused, root); })) {
    return std::nullopt;
  }
  selectNavigation();
  if (navigationInput) return Admission{*navigationInput};
  std::optional<std::vector<Node>> classified = classify(candidateNodes);
  if (!classified) return std::nullopt;
  if (navigationInput) return Admission{*navigationInput};
  return Admission{Context{std::move(*classified), web, candidateDomain}};
}

std::optional<std::vector<HistoryReader::Node>> HistoryReader::classify(
    const std::vector<Node>& nodes) {
  std::set<std::string> excluded;
  std::vector<Node> retained;
  for (const Node& node : nodes) {
    if (!privacyAuthorized || !policyProof()) return std::nullopt;
    const std::optional<std::string> parent = parentPath(node.path);
    const bool ancestorExcluded = parent && excluded.count(*parent) > 0;
    const HistoryLabelAssessment labels =
        ancestorExcluded ? HistoryLabelAssessment::denied() : labelAssessment(node.element);
    const HistoryProjectionScope scope =
        HistoryProjectionPolicy::scope(node.role, labels, ancestorExcluded);
    if (scope == HistoryProjectionScope::denied) return std::nullopt;
    if (labels.kind == HistoryLabelAssessment::Kind::trusted) {
      if (HistorySecurity::credentialLabel(labels.labels) ||
          scope == HistoryProjectionScope::excluded) {
        excluded.insert(node.path);
      } else {
        retained.push_back(Node{node.element, node.role, node.path, labels.title});
      }
    } else if (scope == HistoryProjectionScope::excluded) {
      excluded.insert(node.path);
    }
    selectNavigation();
    if (navigationInput) return retained;
  }
  return retained;
}

bool HistoryReader::currentPolicyMetadata() {
  if (!admitted(metadataProofDepth == 0) || !permitsRootTitle()) return false;
  if (boundFocused) {
    const std::shared_ptr<HistoryAttachment> attachment = recoveryAttachment.lock();
    std::optional<Stamp> before;
    if (attachment) {
      std::lock_guard guard(attachment->lock());
      before = attachment->stampLocked();
    }
    const Read focused =
        readMetadata(Element::application(pid()), platform::kAXFocusedUIElementAttribute);
    const Element* element = focused.value ? std::get_if<Element>(&focused.value->value) : nullptr;
    if (element == nullptr) return false;
    if (!(*element == *boundFocused)) {
      if (!recoveryArmed || !attachment || !attachment->lease()->valid() ||
          !attachment->isAlive() || !recoveryBinding || !before || !inCandidates(*boundFocused) ||
          !inCandidates(*element) || boundFocused->pid() != pid() || element->pid() != pid() ||
          !admitted(metadataProofDepth == 0)) {
        return false;
      }
      Stamp after;
      {
        std::lock_guard guard(attachment->lock());
        after = attachment->stampLocked();
      }
      std::shared_ptr<Recovery> recovery = Recovery::make(
          HistoryElementKey{*boundFocused}, HistoryElementKey{*element},
          HistoryElementKey{attachment->root()}, *recoveryBinding, *before, after, deadline,
          platform::uptimeNanoseconds(), structuralVisits, !candidateNodes.empty(), true);
      if (recovery) throw HistoryFocusChange{std::move(recovery)};
      return false;
    }
  }
  for (const PrivacyWitness& witness : privacyWitnesses) {
    const std::optional<std::vector<HistoryAttributeRead>> group =
        metadataGroup(witness.element, HistoryMetadata::Group::privacy);
    const PrivateAnswer answer = privateAnswer(group);
    if (!answer.valid) return false;
    if (witness.answered && !answer.answered) return false;
    if (host(witness.element) != witness.host) return false;
  }
  return admitted(metadataProofDepth == 0);
}

void HistoryReader::selectNavigation() {
  if (navigationInput || navigationFatal || !navigationBinding) return;
  const std::shared_ptr<HistoryAttachment> attachment = navigationAttachment.lock();
  if (!attachment) return;
  std::lock_guard guard(attachment->lock());
  navigationInput = attachment->navigationCandidate(*navigationBinding);
}

std::optional<HistoryReader::Navigation> HistoryReader::navigation(
    const std::shared_ptr<HistoryAttachment>& attachment) {
  recoveryArmed = false;
  navigationGraph = true;
  if (navigationFatal || !navigationInput || !navigationBinding || !boundFocused) {
    return std::nullopt;
  }
  const HistoryAdmissionTime time{deadline, navigationInput->at};
  const auto state = [&] {
    std::lock_guard guard(attachment->lock());
    return attachment->navigationStateLocked(*navigationInput, *navigationBinding, time);
  };
  if (state() == HistoryAttachment::NavigationState::fatal) return std::nullopt;
  const Element root = attachment->root();
  if (!privacyAuthorized || !policyProof()) return std::nullopt;
  if (!privacyAuthorized || !metadataProof(false, [&] { return proofPath(root, root); })) {
    return std::nullopt;
  }
  if (!privacyAuthorized || !metadataProof(false, [&] { return proofPath(*boundFocused, root); })) {
    return std::nullopt;
  }
  if (!owned(*attachment)) return std::nullopt;
  if (!privacyAuthorized || !policyProof()) return std::nullopt;
  if (navigationFatal || state() == HistoryAttachment::NavigationState::fatal) {
    return std::nullopt;
  }
  return Navigation{*navigationInput, *navigationBinding, time};
}

bool HistoryReader::consistentCandidates(const HistoryAttachment& attachment) {
  if (!inCandidates(attachment.root())) return false;
  for (const Node& node : candidateNodes) {
    const std::optional<Metadata> data = metadata(node.element);
    if (!data || data->role != node.role ||
        !HistorySecurity::safe(data->role, data->subrole, data->protectedContent)) {
      return false;
    }
    const std::optional<std::string> parent = parentPath(node.path);
    if (!parent) {
      if (node.path != "0" || !(node.element == attachment.root())) return false;
      continue;
    }
    const auto found = std::find_if(candidateNodes.begin(), candidateNodes.end(),
                                    [&](const Node& c) { return c.path == *parent; });
    if (found == candidateNodes.end()) return false;
    const Read read = this->read(node.element, platform::kAXParentAttribute);
    const Element* up = read.value ? std::get_if<Element>(&read.value->value) : nullptr;
    if (up == nullptr || !(*up == found->element)) return false;
  }
  return true;
}

std::optional<HistoryTabPacket> HistoryReader::continueTab(
    const std::shared_ptr<Recovery>& held, const std::shared_ptr<HistoryAttachment>& attachment) {
  Recovery& recovery = *held;
  if (continuationUsed) return std::nullopt;
  continuationUsed = true;
  recoveryArmed = false;
  if (!recovery.begin(platform::uptimeNanoseconds(), structuralVisits)) return std::nullopt;
  const std::shared_ptr<HistoryAttachment> recovering = recoveryAttachment.lock();
  if (!recovering || !recovering->lease()->valid() || !recovering->isAlive()) return std::nullopt;
  const Element& old = recovery.oldElement().element;
  const Element& next = recovery.newElement().element;
  if (!inCandidates(old) || !inCandidates(next)) return std::nullopt;
  {
    std::lock_guard guard(attachment->lock());
    if (!attachment->recoveryPacket(recovery, platform::uptimeNanoseconds())) return std::nullopt;
  }
  activeRecovery = held;
  boundFocused = next;
  privacyAuthorized = false;
  const auto guarded = [](auto&& test) {
    try {
      return test();
    } catch (const HistoryFocusChange&) {
      return false;
    }
  };
  if (!owned(*attachment) || !guarded([&] { return policyProof(); }) ||
      !consistentCandidates(*attachment)) {
    return std::nullopt;
  }
  privacyAuthorized = true;
  const Element root = attachment->root();
  const auto policy = [&] {
    return guarded([&] { return owned(*attachment) && privacyAuthorized && policyProof(); });
  };
  const auto path = [&](const Element& element) {
    return guarded([&] {
      return privacyAuthorized && metadataProof(false, [&] { return proofPath(element, root); });
    });
  };
  const bool authorized = HistoryTabProof::authorize(
      policy, [&] { return path(old); }, [&] { return path(next); },
      [&] {
        return guarded([&] {
          const std::optional<std::vector<Node>> all = classify(candidateNodes);
          if (!all) return false;
          const auto has = [&](const Element& e) {
            return std::any_of(all->begin(), all->end(),
                               [&](const Node& n) { return n.element == e; });
          };
          return has(old) && has(next);
        });
      },
      policy);
  if (!authorized) return std::nullopt;
  std::lock_guard guard(attachment->lock());
  return attachment->recoveryPacket(recovery, platform::uptimeNanoseconds());
}

}  // namespace drevon
