#pragma once

#include <cstdint>
#include <span>
#include <string>

// The capture directory the host names, readable only by this user, and the PNG files written
// into it.
//
// Thread-safety: plain functions; the file system serialises them.

namespace tamsel {

// Creates the directory (with any missing parents) and sets its mode to 0700, also when it
// existed before. Throws PictavFailure "output_directory_unavailable".
void preparePrivateOutputDirectory(const std::string& directory);

struct PrivateFile {
  std::string path;  // the file's full path
  std::string name;  // "pictav-" + id + ".png"
};

// Writes the PNG as "pictav-" + id + ".png" in the directory with mode 0600: into a temporary
// file of that directory, which then replaces any file of that name at once. A failure leaves
// any earlier file of that name as it was and removes only the temporary file. An id holding
// "/" or U+0000 is refused before anything is written. Throws PictavFailure
// "output_write_failed".
PrivateFile writePrivatePNG(std::span<const std::uint8_t> png, const std::string& id,
                            const std::string& directory);

}  // namespace tamsel
