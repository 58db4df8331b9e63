#include "platform/process_table.h"

#include <unistd.h>

#include <cerrno>

#include <cmath>

#include "platform/sim/world/self_process.h"
#include "platform/sim/world/world.h"

namespace platform {

int processBsdInfo(pid_t pid, BsdProcessInfo& info) {
  return sim::World::shared().perform(
      {"processBsdInfo", sim::Json{{"pid", pid}}, pid}, [&](sim::WorldState& s, sim::Json&) {
        if (pid == getpid()) {
          const std::optional<BsdProcessInfo> self = sim::selfBsdInfo();
          if (!self) return 0;
          info = *self;
          return kBsdProcessInfoSize;
        }
        const sim::Process* process = s.process(pid);
        if (!process || !process->readable) return 0;
        const double whole = std::floor(process->startTime);
        info.startSeconds = static_cast<std::uint64_t>(whole);
        info.startMicroseconds =
            static_cast<std::uint64_t>(std::llround((process->startTime - whole) * 1e6));
        if (info.startMicroseconds >= 1000000) {  // rounding reached the next second
          info.startSeconds += 1;
          info.startMicroseconds -= 1000000;
        }
        info.uid = process->uid;
        info.parentPid = 1;  // applications are children of launchd
        return kBsdProcessInfoSize;
      });
}

int processPath(pid_t pid, std::string& path) {
  return sim::World::shared().perform(
      {"processPath", sim::Json{{"pid", pid}}, pid}, [&](sim::WorldState& s, sim::Json&) {
        path.clear();
        if (pid == getpid()) {
          path = sim::selfExecutablePath();
        } else if (const sim::Process* process = s.process(pid);
                   process && process->readable && process->executable) {
          path = *process->executable;
        }
        return static_cast<int>(path.size());
      });
}

int signalZero(pid_t pid) {
  int error = 0;
  const int result = sim::World::shared().perform(
      {"signalZero", sim::Json{{"pid", pid}}, pid}, [&](sim::WorldState& s, sim::Json& args) {
        if (pid == getpid()) {
          error = 0;
        } else if (const sim::Process* process = s.process(pid)) {
          error = process->uid == geteuid() || geteuid() == 0 ? 0 : EPERM;
        } else {
          error = ESRCH;  // the desktop's processes are all there are
        }
        args["errno"] = error;
        return error == 0 ? 0 : -1;
      });
  if (result != 0) errno = error;
  return result;
}

}  // namespace platform
