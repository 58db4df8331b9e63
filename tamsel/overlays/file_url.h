#pragma once

#include <string>

// The file URL of a path, as the system makes it: absolute (a relative path is taken from the
// working directory), its bytes percent-encoded outside the characters a URL path allows, and
// ended by "/" when the path names a directory that exists.
//
// Thread-safety: a pure function of the path and the file system.

namespace tamsel {

std::string fileURLText(const std::string& path);

}  // namespace tamsel
