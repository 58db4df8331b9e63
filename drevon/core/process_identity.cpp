#include "drevon/core/process_identity.h"

#include <cerrno>

#include "common/text.h"
#include "drevon/core/failure.h"
#include "platform/file_path.h"
#include "platform/process_table.h"

namespace drevon {

ProcessIdentity::ProcessIdentity(pid_t pid) {
  platform::BsdProcessInfo info;
  if (platform::processBsdInfo(pid, info) != platform::kBsdProcessInfoSize ||
      info.startSeconds == 0) {
    fail("target-unavailable", "Process start identity is unavailable");
  }
  std::string path;
  if (platform::processPath(pid, path) < 1) {
    fail("target-unavailable", "Process executable identity is unavailable");
  }
  startSeconds = info.startSeconds;
  startMicroseconds = info.startMicroseconds;
  ownerUserID = info.uid;
  // The path ends at its first zero byte.
  executable = platform::resolvedStandardPath(
      common::repairedUtf8(std::string_view(path).substr(0, path.find('\0'))));
}

bool processReplacedOrExited(pid_t pid, const ProcessIdentity& identity) {
  try {
    const ProcessIdentity now(pid);
    return now.startSeconds != identity.startSeconds ||
           now.startMicroseconds != identity.startMicroseconds ||
           now.executable != identity.executable;
  } catch (const Failure&) {
    errno = 0;
    return platform::signalZero(pid) == -1 && errno == ESRCH;
  }
}

std::optional<ProcessIdentity> currentIdentity(pid_t pid) {
  try {
    return ProcessIdentity(pid);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool sameIdentity(pid_t pid, const ProcessIdentity& identity) {
  return currentIdentity(pid) == identity;
}

}  // namespace drevon
