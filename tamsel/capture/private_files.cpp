#include "tamsel/capture/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/write_all.h"
#include "tamsel/capture/pictav_failure.h"

namespace tamsel {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void writeFailed(const std::string& description) {
  throw PictavFailure("output_write_failed", "Could not write the captured PNG: " + description);
}

std::string describe(int error) { return std::system_category().message(error); }

}  // namespace

void preparePrivateOutputDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (!error && ::chmod(directory.c_str(), kDirectoryMode) != 0) {
    error = std::error_code(errno, std::system_category());
  }
  if (error) {
    throw PictavFailure("output_directory_unavailable",
                        "Could not prepare the private capture directory: " + error.message());
  }
}

PrivateFile writePrivatePNG(std::span<const std::uint8_t> png, const std::string& id,
                            const std::string& directory) {
  // The name must stay one path component, and the path written the one reported.
  if (id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
    writeFailed("The capture id cannot be used in a file name.");
  }
  const std::string name = "pictav-" + id + ".png";
  const std::string path = (std::filesystem::path(directory) / name).string();

  std::string temporary = (std::filesystem::path(directory) / ".pictav-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) writeFailed(describe(errno));
  int failure = common::writeAll(fd, png);
  // The mode is set before the file takes the name, so the name never shows a wider file.
  if (failure == 0 && ::fchmod(fd, kFileMode) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    writeFailed(describe(failure));
  }
  return PrivateFile{path, name};
}

}  // namespace tamsel
