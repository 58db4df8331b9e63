#include "platform/sim/speech/speech_model_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>

#include "common/json.h"
#include "common/write_all.h"
#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/speech/speech_asset_store.h"

namespace platform::sim {

namespace {

// Some dozen entries: anything much larger is not one of ours.
constexpr off_t kLargestManifest = 64 * 1024;

std::optional<std::string> readManifest(int directory) {
  OwnedDescriptor fd(
      ownDescriptor(::openat(directory, kSpeechModelManifest, O_RDONLY | O_NOFOLLOW | O_NONBLOCK)));
  if (!fd && isResourceShortage(errno)) failForShortage(errno);
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      untrustedBecause(status) || status.st_size > kLargestManifest) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return text;
}

// The file's status, reached from the directory through directories that only this user can
// change, none of them a symbolic link; none when the path leaves the directory or is broken.
std::optional<struct stat> statWithin(int directory, std::string_view name) {
  OwnedDescriptor held;
  int at = directory;
  for (;;) {
    const std::size_t slash = name.find('/');
    const std::string part(name.substr(0, slash));
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) {
      struct stat status {};
      if (::fstatat(at, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      return status;
    }
    std::optional<OpenedDirectory> opened = openDirectoryAt(at, part);
    if (!opened || opened->refusal) return std::nullopt;
    held = std::move(opened->fd);
    at = held.get();
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

int writeSpeechModelManifest(int directory, const std::vector<ModelFile>& files) {
  common::Json list = common::Json::array();
  for (const ModelFile& file : files) list.push_back({{"name", file.name}, {"size", file.size}});
  const std::string text = common::Json{{"files", list}}.dump() + "\n";
  OwnedDescriptor fd(ownDescriptor(
      ::openat(directory, kSpeechModelManifest, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)));
  if (!fd || ::fchmod(fd.get(), 0600) != 0) return errno;
  if (const int error = common::writeAll(fd.get(), text)) return error;
  if (::fsync(fd.get()) != 0) return errno;
  return 0;
}

bool matchesSpeechModelManifest(int directory, const std::vector<std::string>& required) {
  const std::optional<std::string> text = readManifest(directory);
  if (!text) return false;
  const std::optional<common::Json> manifest = common::parseJsonDocument(*text);
  if (!manifest || !manifest->is_object()) return false;
  const auto files = manifest->find("files");
  if (files == manifest->end() || !files->is_array() || files->empty()) return false;
  std::set<std::string> listed;
  for (const common::Json& file : *files) {
    const auto name = file.is_object() ? file.find("name") : file.end();
    const auto size = file.is_object() ? file.find("size") : file.end();
    if (name == file.end() || !name->is_string() || size == file.end() ||
        !size->is_number_unsigned()) {
      return false;
    }
    const std::optional<struct stat> status = statWithin(directory, name->get<std::string>());
    if (!status || !S_ISREG(status->st_mode) || untrustedBecause(*status) ||
        static_cast<std::uintmax_t>(status->st_size) != size->get<std::uintmax_t>()) {
      return false;
    }
    listed.insert(name->get<std::string>());
  }
  return std::all_of(required.begin(), required.end(),
                     [&](const std::string& name) { return listed.contains(name); });
}

}  // namespace platform::sim
