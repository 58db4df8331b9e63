#include "platform/process_table.h"

#include <unistd.h>

#include <cmath>

#include "platform/sim/self_process.h"
#include "platform/sim/world.h"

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
        if (!process) return 0;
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
        } else if (const sim::Process* process = s.process(pid); process && process->executable) {
          path = *process->executable;
        }
        return static_cast<int>(path.size());
      });
}

}  // namespace platform
