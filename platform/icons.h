#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The icons the workspace shows for files: an application bundle shows its application's icon,
// any other file a generic one.
//
// Thread-safety: main thread only (checked; another thread aborts the process): the icon is
// drawn into an offscreen image with the drawing focus locked on it.

namespace platform {

// The workspace's icon for the file at path, drawn with high-quality interpolation into an image
// of size x size points with the copy operation at full opacity, and encoded as PNG without
// properties. Absent when the image cannot be represented as PNG. REQUIRES: main thread.
std::optional<std::vector<std::uint8_t>> iconPngForFile(const std::string& path, double size);

// The workspace's icon image for the file at path, as an image view would show it: its size in
// points and pixels, and whether it is a template image (a mask the view tints). REQUIRES: main
// thread.
struct FileIcon {
  double width = 0;
  double height = 0;
  std::uint32_t pixelsWide = 0;
  std::uint32_t pixelsHigh = 0;
  bool isTemplate = false;
};
FileIcon iconForFile(const std::string& path);

}  // namespace platform
