#pragma once

#include <functional>
#include <memory>
#include <string>

#include "drevon/core/process_identity.h"
#include "drevon/history/history_attachment.h"
#include "drevon/history/history_lease.h"
#include "drevon/history/history_pipe_test_support.h"
#include "drevon/history/history_settings.h"
#include "platform/clock.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"

// The history's tests on the simulated desktop: the Notes editor in front with its field focused,
// an observing lease, and attachments of its window.

namespace drevon::historytest {

using platform::sim::Json;
using platform::sim::World;

inline constexpr pid_t kNotes = 4242;
inline constexpr std::uint32_t kWindow = 77;

// The default desktop with Notes in front, its field focused; more keys merged over it.
inline Json notesInFront(const Json& more = Json::object()) {
  Json scenario{{"foreground", {{"pid", kNotes}, {"keyFocusPid", kNotes}}},
                {"windows",
                 {{{"id", kWindow},
                   {"pid", kNotes},
                   {"title", "Todo"},
                   {"bounds", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}}},
                  {{"id", 88},
                   {"pid", 4343},
                   {"title", "Start Page"},
                   {"bounds", {{"x", 200}, {"y", 80}, {"width", 1100}, {"height", 760}}}}}}};
  scenario.update(more);
  return scenario;
}

// The Notes application with its Todo window holding the given children, the field focused.
inline Json notesApp(const Json& children, const std::string& focused = "field") {
  return Json{{"pid", kNotes},
              {"bundleId", "com.example.notes"},
              {"name", "Notes"},
              {"bundlePath", "/Applications/Notes.app"},
              {"ui",
               {{"id", "notes"},
                {"role", "AXApplication"},
                {"title", "Notes"},
                {"attributes", {{"AXFocusedUIElement", {{"element", focused}}}}},
                {"children",
                 {{{"id", "todo"},
                   {"role", "AXWindow"},
                   {"subrole", "AXStandardWindow"},
                   {"title", "Todo"},
                   {"windowNumber", kWindow},
                   {"frame", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}},
                   {"children", children}}}}}}};
}

inline Json defaultChildren() {
  return Json::array({{{"id", "field"},
                       {"role", "AXTextField"},
                       {"subrole", "AXStandardField"},
                       {"title", "Subject"},
                       {"value", "hello"},
                       {"frame", {{"x", 140}, {"y", 120}, {"width", 600}, {"height", 24}}},
                       {"attributes", {{"AXSelectedTextRange", {{"location", 0}, {"length", 0}}}}},
                       {"settable", {"AXValue"}}},
                      {{"id", "save"},
                       {"role", "AXButton"},
                       {"subrole", "AXStandardButton"},
                       {"title", "Save"},
                       {"frame", {{"x", 960}, {"y", 790}, {"width", 100}, {"height", 32}}},
                       {"actions", {"AXPress"}}}});
}

inline Json browserApp() {
  return Json{{"pid", 4343},
              {"bundleId", "com.example.browser"},
              {"name", "Browser"},
              {"ui",
               {{"id", "browser"},
                {"role", "AXApplication"},
                {"children",
                 {{{"id", "start"},
                   {"role", "AXWindow"},
                   {"title", "Start Page"},
                   {"windowNumber", 88},
                   {"frame", {{"x", 200}, {"y", 80}, {"width", 1100}, {"height", 760}}}}}}}}};
}

inline void loadNotes(const Json& children = defaultChildren(), const Json& more = Json::object()) {
  Json scenario = notesInFront(more);
  if (!scenario.contains("apps"))
    scenario["apps"] = Json::array({notesApp(children), browserApp()});
  World::shared().load(scenario);
}

inline std::shared_ptr<HistoryLease> observingLease(const Json& more = Json::object()) {
  common::Json settings = observingSettings();
  for (const auto& [key, value] : more.items()) settings[key] = common::Json::parse(value.dump());
  return std::make_shared<HistoryLease>("e", HistorySettings(settings));
}

// The application's focused window.
inline platform::AXElement focusedWindow() {
  platform::AXValue window;
  platform::copyAttributeValue(platform::AXElement::application(kNotes),
                               platform::kAXFocusedWindowAttribute, window);
  return std::get<platform::AXElement>(window.value);
}

// The element's child at that index.
inline platform::AXElement child(const platform::AXElement& parent, std::size_t index) {
  platform::AXValue children;
  platform::copyAttributeValue(parent, platform::kAXChildrenAttribute, children);
  return std::get<platform::AXElement>(
      std::get<platform::AXValue::Array>(children.value).at(index).value);
}

inline std::shared_ptr<HistoryAttachment> attachmentOf(
    const std::shared_ptr<HistoryLease>& lease, const platform::AXElement& window,
    std::function<void()> failure = [] {}) {
  return std::make_shared<HistoryAttachment>(
      lease, *platform::runningApplication(kNotes), kNotes, ProcessIdentity(kNotes),
      platform::AXElement::application(kNotes), window, kWindow, std::move(failure));
}

// Polls on real time, so that it waits for other threads also while the clocks are held.
using platform::sim::runtime::testing::eventually;

// The number of entries of the call in the desktop's record whose keys include those given.
inline int recordedCount(const std::string& call, const Json& keys = Json::object()) {
  const Json log = World::shared().execute({{"op", "log"}});
  int count = 0;
  for (const Json& entry : log["entries"]) {
    if (entry["call"] != call) continue;
    bool matching = true;
    for (const auto& [key, value] : keys.items())
      matching = matching && entry.value(key, Json()) == value;
    if (matching) ++count;
  }
  return count;
}

inline bool recorded(const std::string& call) { return recordedCount(call) > 0; }

inline Json run(const Json& command) {
  const Json answer = World::shared().execute(command);
  if (answer["ok"] != true) throw std::runtime_error(answer.dump());
  return answer;
}

}  // namespace drevon::historytest
