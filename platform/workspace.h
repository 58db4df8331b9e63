#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"

// The workspace: the running applications of the user's session.
//
// Thread-safety: every function and method may be called from any thread. A RunningApplication
// is a cheap, copyable reference to one application instance; its properties are read live, so
// a terminated application says so, and a later instance under the same pid is another object.

namespace platform {

class RunningApplication {
 public:
  struct Handle;

  pid_t processIdentifier() const;
  // Absent while the application has none (yet).
  std::optional<std::string> bundleIdentifier() const;
  std::optional<std::string> localizedName() const;
  // Path of the bundle and of its executable, when the application reports them.
  std::optional<std::string> bundlePath() const;
  std::optional<std::string> executablePath() const;
  ActivationPolicy activationPolicy() const;
  bool isTerminated() const;
  // Asks the application to become the active app (no options). False when it refuses (it has
  // terminated, or it declines).
  bool activate() const;

  // Same application instance.
  bool operator==(const RunningApplication& other) const;

  explicit RunningApplication(std::shared_ptr<const Handle> handle);
  const std::shared_ptr<const Handle>& handle() const { return handle_; }

 private:
  std::shared_ptr<const Handle> handle_;
};

// The running applications in the workspace's order (this program among them).
std::vector<RunningApplication> runningApplications();
// The running application with that pid, when there is one.
std::optional<RunningApplication> runningApplication(pid_t pid);
// The application in front, when there is one.
std::optional<RunningApplication> frontmostApplication();

}  // namespace platform
