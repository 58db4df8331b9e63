#include "platform/sim/speech/speech_asset_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "platform/platform_error.h"
#include "platform/sim/runtime/own_descriptor.h"

namespace platform::sim {

namespace {

constexpr const char* kFileErrorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t kFileReadNoPermission = 257;
constexpr std::int64_t kFileWriteUnknown = 512;
// A holder keeps the store's lock for a few file operations at most.
constexpr auto kLockRetry = std::chrono::milliseconds(2);

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw PlatformError(kFileErrorDomain, kFileReadNoPermission,
                      "The speech asset store has no place: this user has no home directory.");
}

}  // namespace

std::string speechAssetStore() {
  const char* named = std::getenv("SIMDESK_SPEECH_ASSETS");
  if (named && *named) return normalStorePath(named);
  // A relative $XDG_DATA_HOME is to be ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string base = data && data[0] == '/' ? data : homeDirectory() + "/.local/share";
  return normalStorePath(base + "/simdesk/speech-assets");
}

std::string normalStorePath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "." : normal;
}

bool isResourceShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

std::string descriptorsRanOut(int error) {
  return std::string("the program ran out of file descriptors (") + std::strerror(error) + ")";
}

void failForShortage(int error, const std::string& what) {
  if (error == ENOMEM) throw std::bad_alloc();
  throw PlatformError(kPosixErrorDomain, error, what + ": " + descriptorsRanOut(error) + ".");
}

std::optional<std::string> untrustedBecause(const struct stat& status) {
  if (status.st_uid != ::geteuid()) {
    return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  }
  if (status.st_mode & (S_IWGRP | S_IWOTH)) return std::string("other users can write to it");
  return std::nullopt;
}

std::optional<OpenedDirectory> openDirectoryAt(int parent, const std::string& name) {
  OwnedDescriptor fd(
      ownDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)));
  if (!fd) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    // Says nothing of the directory: it is no reason to refuse it.
    if (isResourceShortage(error)) failForShortage(error);
    struct stat found {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(parent, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
      return OpenedDirectory{
          {}, S_ISLNK(found.st_mode) ? "it is a symbolic link" : "it is not a directory"};
    }
    return OpenedDirectory{{}, "it cannot be opened (" + std::string(std::strerror(error)) + ")"};
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    return OpenedDirectory{{}, "it cannot be read (" + std::string(std::strerror(errno)) + ")"};
  }
  std::optional<std::string> refusal = untrustedBecause(opened);
  return OpenedDirectory{std::move(fd), std::move(refusal)};
}

void refuseDirectory(const std::string& what, const std::string& path, const std::string& reason) {
  throw PlatformError(kFileErrorDomain, kFileReadNoPermission,
                      what + " " + path + " cannot be used: " + reason + ".");
}

std::optional<OwnedDescriptor> openTrustedDirectory(int parent, const std::string& name,
                                                    const std::string& path,
                                                    const std::string& what) {
  std::optional<OpenedDirectory> opened = openDirectoryAt(parent, name);
  if (!opened) return std::nullopt;
  if (opened->refusal) refuseDirectory(what, path, *opened->refusal);
  return std::move(opened->fd);
}

OwnedDescriptor makeSpeechAssetStore(const std::string& path) {
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(path)) {
    made /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    // Private whatever the umask: the mode mkdir takes is only what the umask leaves of it.
    if (::mkdir(made.c_str(), 0700) == 0) {
      if (::chmod(made.c_str(), 0700) == 0) continue;
    } else if (errno == EEXIST) {
      continue;
    }
    throw PlatformError(
        kFileErrorDomain, kFileWriteUnknown,
        "The speech asset store " + path + " could not be made: " + std::strerror(errno) + ".");
  }
  std::optional<OwnedDescriptor> store =
      openTrustedDirectory(AT_FDCWD, path, path, "The speech asset store");
  if (!store) {
    throw PlatformError(kFileErrorDomain, kFileWriteUnknown,
                        "The speech asset store " + path + " could not be made: it went away.");
  }
  return std::move(*store);
}

DirectoryLock::DirectoryLock(int fd, const CancellationToken& cancellation) : fd_(fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      throw PlatformError(
          kFileErrorDomain, kFileWriteUnknown,
          std::string("The speech asset store could not be locked: ") + std::strerror(errno) + ".");
    }
    cancellation.throwIfCancelled();
    std::this_thread::sleep_for(kLockRetry);
  }
}

DirectoryLock::~DirectoryLock() { ::flock(fd_, LOCK_UN); }

bool DirectoryLock::tryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace platform::sim
