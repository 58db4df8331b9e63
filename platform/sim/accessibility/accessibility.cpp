#include "platform/accessibility.h"

#include "platform/ax_attribute_values.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/sim/accessibility/ax_element_handle.h"
#include "platform/sim/accessibility/ax_tree.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::AXNode;
using sim::Json;
using sim::MessageEntry;
using sim::World;
using sim::WorldState;

// How the hooks see a message to the element: its pid and scenario id.
sim::CallSubject subjectOf(const MessageEntry& entry) {
  return {
      entry.call, entry.pid,
      entry.naming == MessageEntry::Naming::element ? std::optional<std::string_view>(entry.name)
                                                    : std::nullopt,
      entry.attribute.empty() ? std::nullopt : std::optional<std::string_view>(entry.attribute)};
}

// One message to an element's application, as the record and the hooks see it: the pid, the
// element's scenario id (or its place in the tree), the attribute, and the answer. The answer
// is read when the message arrives; an attribute with a delay answers that much later, or, past
// the element's time-out, answers kAXErrorCannotComplete once the time-out has passed. The body
// may add what it answered to the entry; prepare adds the arguments that need the world.
template <class Body, class Prepare = void (*)(const WorldState&, MessageEntry&)>
AXError message(
    const AXElement& element, MessageEntry entry, std::string_view attribute, Body&& body,
    Prepare&& prepare = [](const WorldState&, MessageEntry&) {}) {
  AXElement::Handle& handle = *element.handle();
  entry.attribute = attribute;
  double timeout = handle.timeout.load();
  if (timeout <= 0) timeout = kAXDefaultMessagingTimeout;
  std::uint64_t answeredAt = 0;  // on uptimeNanoseconds()
  const AXError error = World::shared().performAbout(
      [&](const WorldState& s) {
        sim::nameElement(s, handle, entry);
        prepare(s, entry);
        return subjectOf(entry);
      },
      [&](WorldState& s, sim::CallLog& log) {
        AXError answer = kAXErrorAPIDisabled;
        AXNode node;
        if (s.permissions.accessibility == sim::Grant::granted) {
          answer = sim::locateElement(s, handle, node);
        }
        if (answer == kAXErrorSuccess) {
          const double delay = sim::attributeDelay(node, entry.attribute);
          if (delay > timeout) {
            answeredAt = uptimeDeadlineAfter(timeout);
            answer = kAXErrorCannotComplete;
            entry.timedOut = true;
          } else {
            answeredAt = uptimeDeadlineAfter(delay);
            answer = body(s, node, entry);
          }
        }
        entry.error = answer;
        log.append(std::move(entry));
        return answer;
      });
  if (answeredAt != 0) sim::sleepUntil(answeredAt);
  return error;
}

MessageEntry entryOf(const char* call) {
  MessageEntry entry;
  entry.call = call;
  return entry;
}

}  // namespace

AXElement::AXElement(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

AXElement AXElement::application(pid_t pid) {
  auto handle = std::make_shared<Handle>();
  handle->pid = pid;
  handle->application = true;
  return AXElement(std::move(handle));
}

bool AXElement::operator==(const AXElement& other) const {
  const Handle& a = *handle_;
  const Handle& b = *other.handle_;
  if (a.pid != b.pid || a.application != b.application) return false;
  if (a.application) return true;
  if (a.serial != b.serial || a.node != b.node || a.generation != b.generation) return false;
  // Elements named by an id that named no element are told apart by that id.
  return a.generation != 0 || a.name == b.name;
}

std::size_t AXElement::hash() const {
  const Handle& h = *handle_;
  std::size_t seed = std::hash<pid_t>{}(h.pid) ^ (h.application ? 0x9e3779b9u : 0u);
  if (h.application) return seed;
  seed ^= std::hash<std::uint64_t>{}(h.serial) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  seed ^= std::hash<std::uint64_t>{}(h.generation) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  if (h.generation == 0) {
    seed ^= std::hash<std::string>{}(h.name) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  }
  return seed;
}

pid_t AXElement::pid() const { return handle_->pid; }

AXError AXElement::setMessagingTimeout(double seconds) {
  if (!(seconds >= 0)) return kAXErrorIllegalArgument;
  MessageEntry entry = entryOf("setMessagingTimeout");
  entry.seconds = seconds;
  World::shared().performAbout(
      [&](const WorldState& s) {
        sim::nameElement(s, *handle_, entry);
        return subjectOf(entry);
      },
      [&](WorldState&, sim::CallLog& log) {
        handle_->timeout.store(seconds);
        log.append(std::move(entry));
      });
  return kAXErrorSuccess;
}

AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& value) {
  AXValue read;
  const AXError error = message(element, entryOf("copyAttributeValue"), attribute,
                                [&](WorldState& s, const AXNode& node, MessageEntry&) {
                                  return sim::attributeValue(s, node, attribute, read);
                                });
  if (error == kAXErrorSuccess) value = std::move(read);
  return error;
}

AXError getAttributeValueCount(const AXElement& element, std::string_view attribute,
                               std::int64_t& count) {
  return message(element, entryOf("getAttributeValueCount"), attribute,
                 [&](WorldState& s, const AXNode& node, MessageEntry& entry) {
                   AXValue read;
                   const AXError error = sim::attributeValue(s, node, attribute, read);
                   if (error != kAXErrorSuccess) return error;
                   const auto* items = std::get_if<AXValue::Array>(&read.value);
                   count = items ? static_cast<std::int64_t>(items->size()) : 1;
                   entry.count = count;
                   return kAXErrorSuccess;
                 });
}

AXError copyAttributeValues(const AXElement& element, std::string_view attribute,
                            std::int64_t index, std::int64_t maxValues,
                            std::vector<AXValue>& values) {
  if (index < 0 || maxValues < 0) return kAXErrorIllegalArgument;
  MessageEntry entry = entryOf("copyAttributeValues");
  entry.index = index;
  entry.maxValues = maxValues;
  auto body = [&](WorldState& s, const AXNode& node, MessageEntry& e) {
    AXValue read;
    const AXError error = sim::attributeValue(s, node, attribute, read);
    if (error != kAXErrorSuccess) return error;
    auto* items = std::get_if<AXValue::Array>(&read.value);
    if (!items) return kAXErrorIllegalArgument;
    values.clear();
    const auto size = static_cast<std::int64_t>(items->size());
    for (std::int64_t i = index; i < size && i - index < maxValues; ++i) {
      values.push_back(std::move((*items)[static_cast<std::size_t>(i)]));
    }
    e.count = static_cast<std::int64_t>(values.size());
    return kAXErrorSuccess;
  };
  return message(element, std::move(entry), attribute, body);
}

AXError copyActionNames(const AXElement& element, std::vector<std::string>& names) {
  std::vector<std::string> read;
  const AXError error = message(
      element, entryOf("copyActionNames"), "",
      [&](WorldState&, const AXNode& node, MessageEntry&) { return sim::actionNames(node, read); });
  if (error == kAXErrorSuccess) names = std::move(read);
  return error;
}

AXError isAttributeSettable(const AXElement& element, std::string_view attribute, bool& settable) {
  return message(element, entryOf("isAttributeSettable"), attribute,
                 [&](WorldState&, const AXNode& node, MessageEntry& entry) {
                   const AXError error = sim::attributeSettable(node, attribute, settable);
                   if (error == kAXErrorSuccess) entry.settable = settable;
                   return error;
                 });
}

AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                          const AXValue& value) {
  return message(
      element, entryOf("setAttributeValue"), attribute,
      [&](WorldState& s, const AXNode& node, MessageEntry&) {
        return sim::writeAttribute(s, node, attribute, value);
      },
      [&](const WorldState& s, MessageEntry& entry) {
        entry.value = sim::attributeJson(s, value);
      });
}

AXError performAction(const AXElement& element, std::string_view action) {
  MessageEntry entry = entryOf("performAction");
  entry.action = action;
  std::vector<Json> reaction;
  const AXError error =
      message(element, std::move(entry), "", [&](WorldState& s, const AXNode& node, MessageEntry&) {
        const AXError performed = sim::performElementAction(node, action, reaction);
        if (performed == kAXErrorSuccess && action == "AXRaise") sim::raiseWindowElement(s, node);
        return performed;
      });
  // The application reacts before it answers; its commands were checked with the scenario.
  for (const Json& command : reaction) World::shared().execute(command);
  return error;
}

AXError copyMultipleAttributeValues(const AXElement& element,
                                    const std::vector<std::string>& attributes,
                                    std::uint32_t options,
                                    std::vector<AXAttributeAnswer>& answers) {
  // The record and the hooks see the names joined by commas.
  std::string names;
  for (const std::string& name : attributes) names += (names.empty() ? "" : ",") + name;
  std::vector<AXAttributeAnswer> read;
  const AXError error =
      message(element, entryOf("copyMultipleAttributeValues"), names,
              [&](WorldState& s, const AXNode& node, MessageEntry&) {
                if (const AXError whole = sim::multipleReadError(node); whole != kAXErrorSuccess) {
                  return whole;
                }
                for (const std::string& name : attributes) {
                  AXAttributeAnswer answer;
                  if (!sim::nullInMultipleRead(node, name)) {
                    AXValue value;
                    answer.error = sim::attributeValue(s, node, name, value);
                    if (answer.error == kAXErrorSuccess) answer.value = std::move(value);
                  }
                  read.push_back(std::move(answer));
                }
                return kAXErrorSuccess;
              });
  (void)options;
  if (error == kAXErrorSuccess) answers = std::move(read);
  return error;
}

}  // namespace platform
