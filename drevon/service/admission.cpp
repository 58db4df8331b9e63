#include "drevon/service/admission.h"

#include <unistd.h>

#include <optional>

#include "drevon/core/failure.h"
#include "drevon/input/application_scope_policy.h"
#include "platform/clock.h"

namespace drevon {
namespace {

constexpr std::uint64_t kBudgetNs = 100000000;  // 100 ms
constexpr double kRetrySeconds = 0.002;

std::optional<ProcessIdentity> identityOf(pid_t pid) {
  try {
    return ProcessIdentity(pid);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

class Guards {
 public:
  explicit Guards(const std::function<bool()>& isCancelled)
      : isCancelled_(isCancelled), start_(platform::uptimeNanoseconds()) {}

  void cancellation() const {
    if (isCancelled_()) fail("cancelled", "Thread computer work was stopped");
  }
  void budget() const {
    if (platform::uptimeNanoseconds() - start_ >= kBudgetNs) unavailable();
  }
  void both() const {
    cancellation();
    budget();
  }
  [[noreturn]] static void unavailable() {
    fail("target-unavailable", "Requested process identity is unavailable");
  }

 private:
  const std::function<bool()>& isCancelled_;
  const std::uint64_t start_;
};

void requireUnchanged(const std::optional<ProcessIdentity>& now, const ProcessIdentity& first) {
  if (!now || *now != first)
    fail("target-unavailable", "Process start/executable identity changed");
}

}  // namespace

RunningApplicationBinding admitRunningApplication(const Target& target,
                                                  const std::function<bool()>& isCancelled) {
  const Guards guard(isCancelled);
  guard.both();
  const std::optional<ProcessIdentity> first = identityOf(target.pid);
  guard.both();
  if (!first) fail("target-unavailable", "Process start identity is unavailable");
  if (!ApplicationScopePolicy::ownsProcess(::getpid(), target.pid, ::geteuid(),
                                           first->ownerUserID)) {
    fail("target-unavailable", "Requested application is outside this helper's user scope");
  }
  guard.cancellation();
  for (;;) {
    guard.budget();
    const std::optional<ProcessIdentity> before = identityOf(target.pid);
    guard.both();
    requireUnchanged(before, *first);
    const std::optional<platform::RunningApplication> app =
        platform::runningApplication(target.pid);
    guard.both();
    const std::optional<std::string> bundle = app ? app->bundleIdentifier() : std::nullopt;
    guard.both();
    const bool terminated = app && app->isTerminated();
    guard.both();
    const std::optional<ProcessIdentity> after = identityOf(target.pid);
    guard.both();
    requireUnchanged(after, *first);
    if (terminated) fail("target-unavailable", "Requested application has terminated");
    if (app && bundle) {
      if (*bundle != target.bundle) Guards::unavailable();
      return RunningApplicationBinding{*app, *first};
    }
    // Not shown yet: a freshly launched application gets several tries inside the budget.
    platform::sleepFor(kRetrySeconds);
    guard.cancellation();
  }
}

}  // namespace drevon
