#include "platform/sim/world/self_process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace platform::sim {

namespace {

// Seconds since 1970 at which the machine booted ("btime" of /proc/stat).
std::optional<long long> bootTime() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long value = 0;
  while (stat >> key) {
    if (key == "btime" && stat >> value) return value;
    stat.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

// Clock ticks after boot at which this process started (field 22 of /proc/self/stat).
std::optional<unsigned long long> startTicks() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields after it follow the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int index = 3; rest >> field; ++index) {
    if (index == 22) return std::stoull(field);
  }
  return std::nullopt;
}

}  // namespace

std::optional<BsdProcessInfo> selfBsdInfo() {
  const std::optional<long long> boot = bootTime();
  const std::optional<unsigned long long> ticks = startTicks();
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || ticksPerSecond <= 0) return std::nullopt;
  BsdProcessInfo info;
  const unsigned long long whole = *ticks / static_cast<unsigned long long>(ticksPerSecond);
  const unsigned long long part = *ticks % static_cast<unsigned long long>(ticksPerSecond);
  info.startSeconds = static_cast<std::uint64_t>(*boot) + whole;
  info.startMicroseconds = part * 1000000ULL / static_cast<unsigned long long>(ticksPerSecond);
  info.uid = geteuid();
  info.parentPid = getppid();
  return info;
}

std::string selfExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return "";
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace platform::sim
