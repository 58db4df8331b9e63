#include "platform/file_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, bool absolute) {
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path.empty() ? "." : path;
}

// The target of the symbolic link at path, or nothing when path is not one.
std::optional<std::string> linkTarget(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string resolvedStandardPath(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::deque<std::string> pending = components(path);
  std::vector<std::string> done;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty() && done.back() != "..") {
        done.pop_back();
      } else if (!absolute) {
        done.push_back(part);
      }
      continue;
    }
    done.push_back(part);
    if (!absolute || links >= 40) continue;  // a loop of links is left as it stands
    const std::optional<std::string> target = linkTarget(joined(done, true));
    if (!target) continue;
    ++links;
    done.pop_back();
    if (!target->empty() && target->front() == '/') done.clear();
    std::deque<std::string> inserted = components(*target);
    pending.insert(pending.begin(), inserted.begin(), inserted.end());
  }
  return joined(done, absolute);
}

}  // namespace platform
