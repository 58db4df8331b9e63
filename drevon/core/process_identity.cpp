#include "drevon/core/process_identity.h"

#include <algorithm>
#include <cerrno>

#include "common/text.h"
#include "drevon/core/failure.h"
#include "platform/file_path.h"
#include "platform/process_table.h"

namespace drevon {

ProcessIdentity::ProcessIdentity(pid_t pid) : ProcessIdentity(pid, ProcessIdentity()) {}

ProcessIdentity::ProcessIdentity(pid_t pid, const ProcessIdentity& known) : pid(pid) {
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
  path.resize(std::min(path.size(), path.find('\0')));
  rawExecutable = std::move(path);
  // A known identity always has a start time, so a default one never matches.
  if (known.pid == pid && known.startSeconds == startSeconds &&
      known.startMicroseconds == startMicroseconds && known.rawExecutable == rawExecutable) {
    executable = known.executable;
  } else {
    executable = platform::resolvedStandardPath(common::repairedUtf8(rawExecutable));
  }
}

bool processReplacedOrExited(pid_t pid, const ProcessIdentity& identity) {
  try {
    const ProcessIdentity now(pid, identity);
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
  try {
    return ProcessIdentity(pid, identity) == identity;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace drevon
