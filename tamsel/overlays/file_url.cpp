#include "tamsel/overlays/file_url.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace tamsel {

namespace {

bool allowedInPath(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr);
}

}  // namespace

std::string fileURLText(const std::string& path) {
  std::string absolute = path;
  std::error_code error;
  if (absolute.empty() || absolute.front() != '/') {
    const std::filesystem::path here = std::filesystem::current_path(error);
    absolute = (error ? std::string() : here.string()) + "/" + path;
  }
  if (absolute.back() != '/' && std::filesystem::is_directory(absolute, error)) absolute += '/';
  static const char* const kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolute) {
    if (allowedInPath(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace tamsel
