#include "drevon/core/session.h"

#include <gtest/gtest.h>

#include <string>

#include "drevon/core/failure.h"
#include "drevon/core/target.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using common::Json;

std::string refusal(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.code + " " + failure.message;
  }
  return "";
}

std::shared_ptr<Session> notesSession() {
  platform::sim::World::shared().load(platform::sim::Json::object());
  return std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                   *platform::runningApplication(4242), ProcessIdentity(4242));
}

TEST(TargetTest, ReadsExactlyItsThreeKeysInTheirRanges) {
  const Json notes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
  const Target target(notes);
  EXPECT_EQ(target.json(), notes);
  EXPECT_EQ(Target(Json{{"bundleId", "b"}, {"pid", 2147483647}, {"windowId", 4294967295u}}).window,
            4294967295u);
  struct Case {
    const char* key;
    Json value;  // null: the key is left out
    std::string message;
  } cases[] = {
      {"windowId", nullptr, "Missing or unknown fields"},
      {"extra", 1, "Missing or unknown fields"},
      {"pid", 0, "Invalid numeric field: pid"},
      {"pid", -1, "Invalid numeric field: pid"},
      {"pid", 2147483648LL, "Invalid numeric field: pid"},
      {"pid", 12.5, "Invalid numeric field: pid"},
      {"pid", "4242", "Invalid numeric field: pid"},
      {"windowId", 0, "Invalid numeric field: windowId"},
      {"windowId", 4294967296LL, "Invalid numeric field: windowId"},
      {"bundleId", std::string(257, 'b'), "Invalid string field: bundleId"},
      {"bundleId", "   ", "Invalid string field: bundleId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    Json object = notes;
    if (c.value.is_null()) {
      object.erase(c.key);
    } else {
      object[c.key] = c.value;
    }
    EXPECT_EQ(refusal([&] { Target{object}; }), "invalid-request " + c.message);
  }
}

TEST(SessionTest, AnIdentityThatNoLongerHoldsNeverMakesASession) {
  platform::sim::World::shared().load(platform::sim::Json::object());
  ProcessIdentity other(4242);
  other.startMicroseconds += 1;
  EXPECT_EQ(refusal([&] {
              Session("t", Target("com.example.notes", 4242, 77),
                      *platform::runningApplication(4242), other);
            }),
            "target-unavailable Process start/executable identity changed");
}

TEST(SessionTest, ElementReferencesNeedTheCurrentSnapshotOfAnOpenSession) {
  auto session = notesSession();
  const platform::AXElement notes = platform::AXElement::application(4242);
  const Json reference{{"snapshotId", "S1"}, {"elementId", 3}};
  EXPECT_EQ(refusal([&] { session->element(reference); }),
            "stale-snapshot Observe again before using element references");
  session->save("S1", {{3, notes}});
  EXPECT_EQ(session->element(reference), notes);
  EXPECT_EQ(refusal([&] {
              session->element(Json{{"snapshotId", "S1"}, {"elementId", 4}});
            }),
            "element-unavailable Element is absent from this snapshot");
  EXPECT_EQ(refusal([&] {
              session->element(Json{{"snapshotId", "S0"}, {"elementId", 3}});
            }),
            "stale-snapshot Observe again before using element references");
  for (const Json& id : {Json(501), Json(-1), Json(3.5)}) {
    EXPECT_EQ(refusal([&] {
                session->element(Json{{"snapshotId", "S1"}, {"elementId", id}});
              }),
              "invalid-request Invalid numeric field: elementId");
  }
  session->invalidate();
  EXPECT_EQ(refusal([&] { session->element(reference); }),
            "stale-snapshot Observe again before using element references");
}

TEST(SessionTest, CancellationHappensOnceAndStopsEveryUse) {
  auto session = notesSession();
  session->save("S1", {{0, platform::AXElement::application(4242)}});
  int ran = 0;
  session->dispatch(false, [&] { ++ran; });
  EXPECT_TRUE(session->cancel(false));
  EXPECT_FALSE(session->cancel(true));  // a later human stop is still remembered
  EXPECT_TRUE(session->humanStopWasRequested());
  const std::string stopped = "cancelled Session stopped";
  EXPECT_EQ(refusal([&] { session->check(); }), stopped);
  EXPECT_EQ(refusal([&] { session->dispatch(false, [&] { ++ran; }); }), stopped);
  session->dispatch(true, [&] { ++ran; });  // a release still runs
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(refusal([&] { session->save("S2", {}); }), stopped);
  EXPECT_EQ(refusal([&] {
              session->element(Json{{"snapshotId", "S1"}, {"elementId", 0}});
            }),
            stopped);
}

}  // namespace
}  // namespace drevon
