#include "drevon/history/history_reader.h"

#include <cmath>
#include <utility>

#include "drevon/core/failure.h"
#include "drevon/core/live_foreground.h"
#include "drevon/history/history_login_session.h"
#include "drevon/history/history_secure_input.h"
#include "drevon/history/history_security.h"
#include "drevon/history/history_text.h"
#include "drevon/history/history_web_host.h"
#include "platform/ax_attribute_values.h"
#include "platform/clock.h"
#include "platform/permissions.h"

namespace drevon {
namespace {

using platform::AXValue;

constexpr double kMaxCoordinate = 100000;

bool secureInputOff() {
  const platform::IsSecureEventInputEnabledFunction query = HistorySecureInput::query();
  return query != nullptr && query() == 0;
}

bool frontIs(pid_t pid) {
  const std::optional<pid_t> front = LiveForeground::pid();
  return front && *front == pid;
}

// The form the history's rules judge a value by.
HistoryAttributeValue judged(const AXValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.value)) {
    return HistoryAttributeValue::string(*text);
  }
  if (const auto* flag = std::get_if<bool>(&value.value))
    return HistoryAttributeValue::boolean(*flag);
  if (const auto* url = std::get_if<platform::AXURL>(&value.value)) {
    return HistoryAttributeValue::url(url->absoluteString);
  }
  return HistoryAttributeValue::other();
}

const platform::AXElement* elementIn(const std::optional<AXValue>& value) {
  return value ? std::get_if<platform::AXElement>(&value->value) : nullptr;
}

}  // namespace

HistoryReader::HistoryReader(std::shared_ptr<HistoryLease> lease, pid_t pid,
                             ProcessIdentity identity)
    : deadline(platform::uptimeNanoseconds() + kBudgetNanoseconds),
      lease_(std::move(lease)),
      pid_(pid),
      identity_(std::move(identity)) {}

bool HistoryReader::refuse() {
  navigationFatal = true;
  if (metadataProofDepth > 0) metadataProofFailed = true;
  return false;
}

bool HistoryReader::readable(pid_t elementPid) const {
  return lease_->valid() && frontIs(elementPid) && secureInputOff();
}

bool HistoryReader::admitted(bool checkSession) {
  if (navigationGraph) {
    const std::shared_ptr<HistoryAttachment> attachment = navigationAttachment.lock();
    if (navigationFatal || !navigationInput || !navigationBinding || !attachment) return refuse();
    const HistoryAdmissionTime time{deadline, navigationInput->at};
    HistoryAttachment::NavigationState state;
    {
      std::lock_guard guard(attachment->lock());
      state = attachment->navigationStateLocked(*navigationInput, *navigationBinding, time);
    }
    if (state == HistoryAttachment::NavigationState::fatal) return refuse();
  }
  if (activeRecovery) {
    const std::shared_ptr<HistoryAttachment> attachment = recoveryAttachment.lock();
    if (!attachment || !attachment->lease()->valid()) return refuse();
    std::lock_guard guard(attachment->lock());
    if (!attachment->aliveLocked() || !(attachment->stampLocked() == activeRecovery->end())) {
      return refuse();
    }
  }
  if (!lease_->valid()) return refuse();
  if (platform::uptimeNanoseconds() >= deadline) return refuse();
  if (!frontIs(pid_)) return refuse();
  try {
    if (!(ProcessIdentity(pid_, identity_) == identity_)) return refuse();
  } catch (const Failure&) {
    return refuse();
  }
  if (!secureInputOff()) return refuse();
  if (!platform::accessibilityTrusted()) return refuse();
  if (checkSession && !historySessionAdmits()) return refuse();
  if (boundRoot) {
    platform::AXElement application = platform::AXElement::application(pid_);
    application.setMessagingTimeout(kMessagingTimeout);
    AXValue window;
    if (platform::copyAttributeValue(application, platform::kAXFocusedWindowAttribute, window) !=
        platform::kAXErrorSuccess) {
      return refuse();
    }
    const platform::AXElement* found = std::get_if<platform::AXElement>(&window.value);
    if (found == nullptr || !(*found == *boundRoot)) return refuse();
  }
  return true;
}

HistoryReader::Read HistoryReader::read(const Element& element, const std::string& attribute) {
  if (!admitted(true)) return {platform::kAXErrorCannotComplete, std::nullopt};
  const pid_t owner = element.pid();
  if (owner != pid_) {
    navigationFatal = true;
    return {platform::kAXErrorInvalidUIElement, std::nullopt};
  }
  Element target = element;
  target.setMessagingTimeout(kMessagingTimeout);
  if (!readable(owner)) {
    navigationFatal = true;
    return {platform::kAXErrorCannotComplete, std::nullopt};
  }
  AXValue value;
  const platform::AXError error = platform::copyAttributeValue(target, attribute, value);
  if (!admitted(true)) return {platform::kAXErrorCannotComplete, std::nullopt};
  if (error != platform::kAXErrorSuccess) return {error, std::nullopt};
  return {error, std::move(value)};
}

bool HistoryReader::metadataCurrent(const Element& element) {
  const bool current = admitted(metadataProofDepth == 0) && element.pid() == pid_ &&
                       lease_->valid() && frontIs(pid_) && secureInputOff() &&
                       platform::uptimeNanoseconds() < deadline;
  return current || refuse();
}

HistoryReader::Read HistoryReader::readMetadata(const Element& element,
                                                const std::string& attribute) {
  if (!metadataCurrent(element)) return {platform::kAXErrorCannotComplete, std::nullopt};
  Element target = element;
  target.setMessagingTimeout(kMessagingTimeout);
  if (!readable(pid_)) {
    refuse();
    return {platform::kAXErrorCannotComplete, std::nullopt};
  }
  AXValue value;
  const platform::AXError error = platform::copyAttributeValue(target, attribute, value);
  if (!metadataCurrent(element)) return {platform::kAXErrorCannotComplete, std::nullopt};
  if (error != platform::kAXErrorSuccess) return {error, std::nullopt};
  return {error, std::move(value)};
}

std::optional<std::vector<HistoryAttributeRead>> HistoryReader::metadataGroup(
    const Element& element, HistoryMetadata::Group group) {
  return HistoryMetadata::read(
      group, [&] { return metadataCurrent(element); },
      [&](const std::vector<std::string>& names)
          -> std::pair<std::int32_t, std::optional<std::vector<HistoryAttributeValue>>> {
        Element target = element;
        target.setMessagingTimeout(kMessagingTimeout);
        std::vector<platform::AXAttributeAnswer> answers;
        const platform::AXError error =
            platform::copyMultipleAttributeValues(target, names, 0, answers);
        if (error != platform::kAXErrorSuccess) return {error, std::nullopt};
        std::vector<HistoryAttributeValue> values;
        for (const platform::AXAttributeAnswer& answer : answers) {
          if (answer.value) {
            values.push_back(judged(*answer.value));
          } else if (answer.error != platform::kAXErrorSuccess) {
            values.push_back(HistoryAttributeValue::errorValue(answer.error));
          } else {
            values.push_back(HistoryAttributeValue::null());
          }
        }
        return {error, std::move(values)};
      },
      [&](const std::string& name) -> HistoryAttributeRead {
        Read read = readMetadata(element, name);
        if (!read.value) return {read.error, std::nullopt};
        return {read.error, judged(*read.value)};
      });
}

std::optional<HistoryReader::Metadata> HistoryReader::metadata(const Element& element) {
  const std::optional<std::vector<HistoryAttributeRead>> group =
      metadataGroup(element, HistoryMetadata::Group::structural);
  if (!group || group->size() != 3) return std::nullopt;
  const auto& [roleError, role] = (*group)[0];
  const auto& [subroleError, subrole] = (*group)[1];
  const auto& [protectedError, protectedValue] = (*group)[2];
  const auto optionalCode = [](std::int32_t code) {
    return code == kAXSuccess || code == kAXNoValue || code == kAXAttributeUnsupported;
  };
  if (roleError != kAXSuccess || !role || role->kind != HistoryAttributeValue::Kind::string) {
    return std::nullopt;
  }
  if (!optionalCode(subroleError) || !optionalCode(protectedError)) return std::nullopt;
  if (subroleError == kAXSuccess &&
      (!subrole || subrole->kind != HistoryAttributeValue::Kind::string)) {
    return std::nullopt;
  }
  if (protectedError == kAXSuccess &&
      (!protectedValue || protectedValue->kind != HistoryAttributeValue::Kind::boolean)) {
    return std::nullopt;
  }
  Metadata answer{role->text, subrole ? subrole->text : "",
                  protectedValue ? protectedValue->flag : false};
  if (navigationGraph) {
    std::size_t found = 0;
    const Node* node = nullptr;
    for (const Node& candidate : candidateNodes) {
      if (candidate.element == element) {
        ++found;
        node = &candidate;
      }
    }
    if (found != 1 || node->role != answer.role) {
      navigationFatal = true;
      return std::nullopt;
    }
  }
  return answer;
}

bool HistoryReader::permitsRootTitle() {
  if (!boundRoot) return false;
  const Read title = readMetadata(*boundRoot, platform::kAXTitleAttribute);
  if (title.error != platform::kAXErrorSuccess) return false;
  const std::string* text = title.value ? std::get_if<std::string>(&title.value->value) : nullptr;
  return HistorySecurity::permitsWindowTitle(text ? std::optional<std::string>(*text)
                                                  : std::nullopt);
}

std::optional<std::string> HistoryReader::host(const Element& element) {
  return HistoryWebHost::host([&](const std::string& name) -> std::optional<HistoryAttributeValue> {
    Read read = readMetadata(element, name);
    if (!read.value) return std::nullopt;
    return judged(*read.value);
  });
}

void HistoryReader::beginStep(const Element& root,
                              const std::shared_ptr<HistoryAttachment>& recovery) {
  recoveryAttachment = recovery;
  recoveryBinding.reset();
  candidateNodes.clear();
  structuralVisits = 0;
  boundRoot = root;
  boundFocused.reset();
  privacyAuthorized = false;
  privacyWitnesses.clear();
}

bool HistoryReader::owned(const HistoryAttachment& attachment) {
  // A refused binding marks the reader; the reads it made mark a proof by their own rules.
  const auto refuse = [this] {
    navigationFatal = true;
    return false;
  };
  if (!attachment.lease()->valid() || !attachment.isAlive()) return refuse();
  if (!admitted(metadataProofDepth == 0)) return refuse();
  const Element& application = attachment.axApp();
  if (boundFocused) {
    if (!metadataCurrent(application)) return refuse();
    Element target = application;
    target.setMessagingTimeout(kMessagingTimeout);
    std::vector<platform::AXAttributeAnswer> answers;
    const platform::AXError error = platform::copyMultipleAttributeValues(
        target, {platform::kAXFocusedWindowAttribute, platform::kAXFocusedUIElementAttribute}, 0,
        answers);
    if (!metadataCurrent(application)) return refuse();
    if (error != platform::kAXErrorNotImplemented) {
      if (error != platform::kAXErrorSuccess || answers.size() != 2) return refuse();
      bool nullEntry = false;
      const Element* expected[] = {&attachment.root(), &*boundFocused};
      for (std::size_t i = 0; i < 2; ++i) {
        const platform::AXAttributeAnswer& answer = answers[i];
        if (!answer.value && answer.error == platform::kAXErrorSuccess) {
          nullEntry = true;
          continue;
        }
        const Element* found = elementIn(answer.value);
        if (found == nullptr || !(*found == *expected[i])) return refuse();
      }
      if (!nullEntry) return true;
    }
  }
  const Read window = readMetadata(application, platform::kAXFocusedWindowAttribute);
  const Element* found = elementIn(window.value);
  if (found == nullptr || !(*found == attachment.root())) return refuse();
  if (!boundFocused) return true;
  const Read focused = readMetadata(application, platform::kAXFocusedUIElementAttribute);
  found = elementIn(focused.value);
  if (found == nullptr || !(*found == *boundFocused)) return refuse();
  return true;
}

std::optional<std::string> HistoryReader::text(const Element& element, const std::string& attribute,
                                               const HistoryAttachment& attachment,
                                               std::size_t limit) {
  const platform::IsSecureEventInputEnabledFunction query = HistorySecureInput::query();
  const std::optional<bool> systemSecure = query ? std::optional<bool>(query() != 0) : std::nullopt;
  const bool binding = owned(attachment);
  bool safePath = false;
  bool policy = false;
  if (privacyAuthorized) {
    try {
      safePath = metadataProof(false, [&] { return proofPath(element, attachment.root()); });
      if (privacyAuthorized) policy = policyProof();
    } catch (const HistoryFocusChange&) {
      safePath = policy = false;
    }
  }
  const std::optional<std::optional<std::string>> answer = HistorySecurity::read(
      *lease_, systemSecure, binding, safePath, {}, policy, [&]() -> std::optional<std::string> {
        Read read = this->read(element, attribute);
        if (read.error != platform::kAXErrorSuccess || !read.value) return std::nullopt;
        const std::string* text = std::get_if<std::string>(&read.value->value);
        if (text == nullptr) return std::nullopt;
        return HistoryText::clean(*text, limit);
      });
  if (!answer) return std::nullopt;
  return *answer;
}

std::optional<HistoryReader::Frame> HistoryReader::rect(const Element& element) {
  const Read position = read(element, platform::kAXPositionAttribute);
  const Read size = read(element, platform::kAXSizeAttribute);
  const auto* point =
      position.value ? std::get_if<platform::AXPoint>(&position.value->value) : nullptr;
  const auto* extent = size.value ? std::get_if<platform::AXSize>(&size.value->value) : nullptr;
  if (point == nullptr || extent == nullptr) return std::nullopt;
  const bool finite = std::isfinite(point->x) && std::isfinite(point->y) &&
                      std::isfinite(extent->width) && std::isfinite(extent->height);
  if (!finite || std::abs(point->x) > kMaxCoordinate || std::abs(point->y) > kMaxCoordinate ||
      !(extent->width > 0) || extent->width > kMaxCoordinate || !(extent->height > 0) ||
      extent->height > kMaxCoordinate) {
    return std::nullopt;
  }
  return Frame{point->x, point->y, extent->width, extent->height};
}

bool HistoryReader::policyProof() {
  return metadataProof(false, [&] { return currentPolicyMetadata(); });
}

bool HistoryReader::inCandidates(const Element& element) const {
  for (const Node& node : candidateNodes) {
    if (node.element == element) return true;
  }
  return false;
}

}  // namespace drevon
