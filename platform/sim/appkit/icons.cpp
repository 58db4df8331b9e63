#include "platform/icons.h"

#include <cmath>
#include <new>

#include "platform/sim/appkit/icon_image.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

std::optional<std::vector<std::uint8_t>> iconPngForFile(const std::string& path, double size) {
  sim::requireMainThread("iconForFile");
  // "outOfMemory" is recorded unless the body finds another outcome: put there with the other
  // arguments, while there is memory for it, so that an icon that ran out of memory has nothing
  // left to allocate (overwriting an argument allocates nothing).
  return sim::World::shared().perform(
      {"iconForFile", sim::Json{{"path", path}, {"size", size}, {"png", "outOfMemory"}}},
      [&](sim::WorldState& s, sim::Json& args) -> std::optional<std::vector<std::uint8_t>> {
        // The offscreen image has the main screen's pixel density.
        const double scale = s.displays.empty() ? 1 : s.displays.front().scale;
        const auto pixels = static_cast<std::uint32_t>(std::max(1.0, std::round(size * scale)));
        std::int64_t bytes = 0;
        for (const sim::App& app : s.apps) {
          if (app.bundlePath != path) continue;
          if (!app.iconPngBytes) {
            args["png"] = nullptr;
            return std::nullopt;
          }
          bytes = *app.iconPngBytes;
          break;
        }
        // Without memory to draw or encode it the image cannot be represented as PNG either.
        std::optional<std::vector<std::uint8_t>> png;
        try {
          png = sim::iconPng(path, pixels, bytes);
        } catch (const std::bad_alloc&) {
          return std::nullopt;
        }
        args["png"] = png->size();
        return png;
      });
}

FileIcon iconForFile(const std::string&) {
  sim::requireMainThread("iconForFile");
  return sim::World::shared().read([&](const sim::WorldState& s) {
    // The workspace's icons are 32 points square, at the main screen's pixel density.
    const double scale = s.displays.empty() ? 1 : s.displays.front().scale;
    const auto pixels = static_cast<std::uint32_t>(std::round(32 * scale));
    return FileIcon{32, 32, pixels, pixels, false};
  });
}

}  // namespace platform
