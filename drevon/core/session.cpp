#include "drevon/core/session.h"

#include <utility>

#include "common/uuid.h"
#include "drevon/core/failure.h"
#include "drevon/core/validators.h"
#include "platform/clock.h"
#include "platform/file_path.h"

namespace drevon {
namespace {

[[noreturn]] void sessionStopped() { fail("cancelled", "Session stopped"); }

}  // namespace

Session::Session(std::string owner, Target target, platform::RunningApplication app,
                 ProcessIdentity identity)
    : lastUsed(platform::wallClockNow()),
      id_(common::uuidString()),
      owner_(std::move(owner)),
      target_(std::move(target)),
      identity_(std::move(identity)),
      app_(std::move(app)) {
  if (ProcessIdentity(target_.pid, identity_) != identity_) {
    fail("target-unavailable", "Process start/executable identity changed");
  }
  const std::optional<std::string> executable = app_.executablePath();
  if (executable && platform::resolvedStandardPath(*executable) != identity_.executable) {
    fail("target-unavailable", "Conflicting process executable identities");
  }
}

bool Session::cancel(bool fromHuman) {
  std::lock_guard<std::mutex> lock(lock_);
  humanStopRequested_ = humanStopRequested_ || fromHuman;
  const bool wasCancelled = cancelled_;
  cancelled_ = true;
  snapshot_.clear();
  references_.clear();
  return !wasCancelled;
}

bool Session::isCancelled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return cancelled_;
}

bool Session::humanStopWasRequested() const {
  std::lock_guard<std::mutex> lock(lock_);
  return humanStopRequested_;
}

void Session::check() const {
  if (isCancelled()) sessionStopped();
}

void Session::invalidate() {
  std::lock_guard<std::mutex> lock(lock_);
  snapshot_.clear();
  references_.clear();
}

void Session::dispatch(bool release, const std::function<void()>& body) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!release && cancelled_) sessionStopped();
  body();
}

void Session::save(const std::string& snapshot, std::map<int, platform::AXElement> references) {
  std::lock_guard<std::mutex> lock(lock_);
  if (cancelled_) sessionStopped();
  snapshot_ = snapshot;
  references_ = std::move(references);
}

platform::AXElement Session::element(const common::Json& reference) const {
  const std::string snapshot = string(reference, "snapshotId");
  const int elementId = static_cast<int>(number(reference, "elementId", 0, 500, true));
  std::lock_guard<std::mutex> lock(lock_);
  if (cancelled_) sessionStopped();
  if (snapshot_.empty() || snapshot != snapshot_) {
    fail("stale-snapshot", "Observe again before using element references");
  }
  auto found = references_.find(elementId);
  if (found == references_.end())
    fail("element-unavailable", "Element is absent from this snapshot");
  return found->second;
}

}  // namespace drevon
