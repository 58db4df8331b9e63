#include "platform/accessibility.h"

#include <functional>
#include <utility>

#include "platform/clock.h"
#include "platform/sim/ax_element_handle.h"
#include "platform/sim/ax_tree.h"
#include "platform/sim/world.h"

namespace platform {

namespace {

using sim::AXNode;
using sim::Json;
using sim::World;
using sim::WorldState;

// How the record and the hooks name the element: its pid and its scenario id, or its place in
// the tree without one.
Json subject(const AXElement::Handle& handle, std::optional<std::string>& id) {
  id = World::shared().read([&](const WorldState& s) { return sim::elementId(s, handle); });
  Json args{{"pid", handle.pid}};
  if (id) {
    args["element"] = *id;
  } else if (!handle.application) {
    args["path"] = handle.pointer;
  }
  return args;
}

// One message to an element's application, as the record and the hooks see it: the pid, the
// element's scenario id (or its place in the tree), the attribute, and the answer. The answer
// is read when the message arrives; an attribute with a delay answers that much later, or, past
// the element's time-out, answers kAXErrorCannotComplete once the time-out has passed. The body
// may add what it answered to the entry.
AXError message(const AXElement& element, const char* call, std::string_view attribute,
                const std::function<AXError(WorldState&, const AXNode&, Json&)>& body,
                const Json& arguments = Json::object()) {
  const AXElement::Handle& handle = *element.handle();
  std::optional<std::string> id;
  Json args = subject(handle, id);
  if (!attribute.empty()) args["attribute"] = std::string(attribute);
  args.update(arguments);
  double timeout = handle.timeout.load();
  if (timeout <= 0) timeout = kAXDefaultMessagingTimeout;
  double wait = 0;
  const AXError error = World::shared().perform(
      {call, std::move(args), handle.pid, id}, [&](WorldState& s, Json& entry) {
        AXError answer = kAXErrorAPIDisabled;
        AXNode node;
        if (s.permissions.accessibility == sim::Grant::granted) {
          answer = sim::locateElement(s, handle, node);
        }
        if (answer == kAXErrorSuccess) {
          const double delay = sim::attributeDelay(node, attribute);
          if (delay > timeout) {
            wait = timeout;
            answer = kAXErrorCannotComplete;
            entry["timedOut"] = true;
          } else {
            wait = delay;
            answer = body(s, node, entry);
          }
        }
        entry["error"] = answer;
        return answer;
      });
  if (wait > 0) sleepFor(wait);
  return error;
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
  return a.serial == b.serial && a.id == b.id && a.pointer == b.pointer;
}

std::size_t AXElement::hash() const {
  const Handle& h = *handle_;
  std::size_t seed = std::hash<pid_t>{}(h.pid) ^ (h.application ? 0x9e3779b9u : 0u);
  if (h.application) return seed;
  seed ^= std::hash<std::uint64_t>{}(h.serial) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  seed ^= std::hash<std::string>{}(h.id) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  seed ^= std::hash<std::string>{}(h.pointer) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
  return seed;
}

pid_t AXElement::pid() const { return handle_->pid; }

AXError AXElement::setMessagingTimeout(double seconds) {
  if (!(seconds >= 0)) return kAXErrorIllegalArgument;
  std::optional<std::string> id;
  Json args = subject(*handle_, id);
  args["seconds"] = seconds;
  World::shared().perform({"setMessagingTimeout", std::move(args), handle_->pid, id},
                          [&](WorldState&, Json&) { handle_->timeout.store(seconds); });
  return kAXErrorSuccess;
}

AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& value) {
  AXValue read;
  const AXError error = message(element, "copyAttributeValue", attribute,
                                [&](WorldState& s, const AXNode& node, Json&) {
                                  return sim::attributeValue(s, node, attribute, read);
                                });
  if (error == kAXErrorSuccess) value = std::move(read);
  return error;
}

AXError getAttributeValueCount(const AXElement& element, std::string_view attribute,
                               std::int64_t& count) {
  return message(element, "getAttributeValueCount", attribute,
                 [&](WorldState& s, const AXNode& node, Json& entry) {
                   AXValue read;
                   const AXError error = sim::attributeValue(s, node, attribute, read);
                   if (error != kAXErrorSuccess) return error;
                   const auto* items = std::get_if<AXValue::Array>(&read.value);
                   count = items ? static_cast<std::int64_t>(items->size()) : 1;
                   entry["count"] = count;
                   return kAXErrorSuccess;
                 });
}

AXError copyAttributeValues(const AXElement& element, std::string_view attribute,
                            std::int64_t index, std::int64_t maxValues,
                            std::vector<AXValue>& values) {
  if (index < 0 || maxValues < 0) return kAXErrorIllegalArgument;
  const Json range{{"index", index}, {"maxValues", maxValues}};
  auto body = [&](WorldState& s, const AXNode& node, Json& entry) {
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
    entry["count"] = values.size();
    return kAXErrorSuccess;
  };
  return message(element, "copyAttributeValues", attribute, body, range);
}

AXError copyActionNames(const AXElement& element, std::vector<std::string>& names) {
  std::vector<std::string> read;
  const AXError error =
      message(element, "copyActionNames", "",
              [&](WorldState&, const AXNode& node, Json&) { return sim::actionNames(node, read); });
  if (error == kAXErrorSuccess) names = std::move(read);
  return error;
}

AXError isAttributeSettable(const AXElement& element, std::string_view attribute, bool& settable) {
  return message(element, "isAttributeSettable", attribute,
                 [&](WorldState&, const AXNode& node, Json& entry) {
                   const AXError error = sim::attributeSettable(node, attribute, settable);
                   if (error == kAXErrorSuccess) entry["settable"] = settable;
                   return error;
                 });
}

AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                          const AXValue& value) {
  Json written = Json::object();
  if (std::optional<Json> json = sim::attributeJson(value)) written["value"] = std::move(*json);
  return message(
      element, "setAttributeValue", attribute,
      [&](WorldState& s, const AXNode& node, Json&) {
        return sim::writeAttribute(s, node, attribute, value);
      },
      written);
}

}  // namespace platform
