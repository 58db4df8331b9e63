#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What an installed model holds, written last into its directory: each file's path relative to
// the directory and its size. Only an installation whose files all match it counts: one cut
// short, damaged or given up half way is no model.
//
// Thread-safety: the functions may be called from any thread.

namespace platform::sim {

inline constexpr const char* kSpeechModelManifest = ".manifest";

struct ModelFile {
  std::string name;  // relative, "/" between its directories
  std::uintmax_t size = 0;
};

// Writes the manifest into the directory (descriptor), this user's alone and flushed to disk.
// Returns 0, or the errno of what failed.
int writeSpeechModelManifest(int directory, const std::vector<ModelFile>& files);

// True when the directory's manifest can be read, names every file of required (paths as in the
// manifest) and at least one file, and each file it names is there, a regular file of this
// user's that nobody else can write, reached through such directories without a symbolic link,
// and of the size it gives. Throws as failForShortage() when descriptors or memory run out.
bool matchesSpeechModelManifest(int directory, const std::vector<std::string>& required);

}  // namespace platform::sim
