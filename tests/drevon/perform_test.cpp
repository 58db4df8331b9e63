// Actions end to end: the validation of "session.perform" in its step order, the accessibility
// routes with their effects on the desktop, the element references each outcome keeps or drops,
// the keyboard protection's events around the acknowledgement, and the human-control verdicts
// driven by human input on the desktop.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const Json kNotes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
constexpr std::string_view kAcknowledgement =
    R"({"acknowledgement":"dispatched","effect":"unverified","message":"Dispatch acknowledged; observe the target to verify its effect"})";
constexpr std::string_view kProtectionActive =
    R"({"event":{"state":"active","type":"input-protection"}})";
constexpr std::string_view kProtectionSafe =
    R"({"event":{"state":"safe","type":"input-protection"}})";

// drevon with one session on the Notes window "Todo" and its first snapshot.
class Actor {
 public:
  explicit Actor(std::optional<Json> scenario = std::nullopt,
                 std::map<std::string, std::string> environment = {})
      : drevon(harness::ProgramOptions{.environment = std::move(environment),
                                       .scenario = std::move(scenario)}) {
    drevon.writeLine(request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
    Json reply = Json::parse(drevon.readLine().value_or(""), nullptr, false);
    session = reply.is_object() ? reply["response"]["result"].value("sessionId", "") : "";
    EXPECT_FALSE(session.empty()) << reply.dump();
    observe();
  }

  // Observes again; returns the snapshot.
  Json observe() {
    drevon.writeLine(
        request("o", "t", Json{{"method", "session.observe"}, {"sessionId", session}}));
    Json reply = Json::parse(drevon.readLine().value_or(""), nullptr, false);
    snapshot = reply.is_object() ? reply["response"]["result"] : Json();
    EXPECT_TRUE(snapshot.is_object()) << reply.dump();
    return snapshot;
  }

  // The element of the last snapshot with that role, as an action target.
  Json element(std::string_view role) const {
    for (const Json& e : snapshot.value("elements", Json::array())) {
      if (e.value("role", "") == role) {
        return Json{{"kind", "element"},
                    {"snapshotId", snapshot["snapshotId"]},
                    {"elementId", e["elementId"]}};
      }
    }
    ADD_FAILURE() << "no " << role << " in " << snapshot.dump();
    return Json::object();
  }

  // The value the last snapshot shows for the element with that role.
  Json valueOf(std::string_view role) const {
    for (const Json& e : snapshot.value("elements", Json::array())) {
      if (e.value("role", "") == role) return e.value("value", Json());
    }
    return Json();
  }

  void send(const Json& action, std::string_view id = "p") {
    drevon.writeLine(request(
        id, "t", Json{{"method", "session.perform"}, {"sessionId", session}, {"action", action}}));
  }

  // The reply line to the action.
  std::string perform(const Json& action) {
    send(action);
    return drevon.readLine().value_or("");
  }

  std::string refusal(std::string_view code, std::string_view message) const {
    return errorReply("p", "session.perform", code, message);
  }

  // True when the snapshot's references still name their elements: an action on one gets past
  // resolution (here refused later, by its unknown action name).
  bool referencesUsable() {
    const std::string line =
        perform(Json{{"type", "performAction"}, {"target", element("AXButton")}, {"action", "x"}});
    return line != refusal("stale-snapshot", "Observe again before using element references");
  }

  harness::Program drevon;
  std::string session;
  Json snapshot;
};

TEST(PerformTest, RefusesEachMalformedActionAtItsStep) {
  Actor actor;
  const Json save = actor.element("AXButton");
  struct Case {
    Json action;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Json{{"target", save}}, "invalid-request", "Invalid string field: type"},
      {Json{{"type", ""}, {"target", save}}, "invalid-request", "Invalid string field: type"},
      {Json{{"type", "Click"}, {"target", save}}, "invalid-request", "Unknown action type"},
      // The type is judged before any other key.
      {Json{{"type", "tap"}, {"target", save}, {"bogus", 1}}, "invalid-request",
       "Unknown action type"},
      {Json{{"type", "click"}, {"target", save}, {"bogus", 1}}, "invalid-request",
       "Missing or unknown fields"},
      {Json{{"type", "click"}}, "invalid-request", "Missing or unknown fields"},
      {Json{{"type", "drag"}, {"target", save}}, "invalid-request", "Missing or unknown fields"},
      {Json{{"type", "drag"}, {"from", save}, {"target", save}}, "invalid-request",
       "Missing or unknown fields"},
      // Presence only: a null target passes the key check and fails as an object.
      {Json{{"type", "click"}, {"target", nullptr}}, "invalid-request",
       "Invalid object field: target"},
      {Json{{"type", "scroll"}, {"target", {{"kind", "point"}, {"x", 5000}, {"y", 1}}}},
       "invalid-request", "Point lies outside the bound window"},
      {Json{{"type", "click"},
            {"target",
             {{"kind", "element"}, {"snapshotId", "other"}, {"elementId", save["elementId"]}}}},
       "stale-snapshot", "Observe again before using element references"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(actor.perform(c.action), actor.refusal(c.code, c.message)) << c.action.dump();
  }
  // Refusals up to resolution leave the references usable.
  EXPECT_TRUE(actor.referencesUsable());
}

TEST(PerformTest, WithoutAccessibilityTrustNothingIsRead) {
  Actor actor;
  actor.drevon.control(
      Json{{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "denied"}});
  EXPECT_EQ(actor.perform(Json{{"type", "tap"}}),
            actor.refusal("permission-denied", "Accessibility permission is required"));
}

}  // namespace
}  // namespace drevon_e2e
