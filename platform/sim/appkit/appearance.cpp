// The user's accent colour and the setting of label text.

#include <cstdlib>
#include <string>

#include "platform/panel.h"
#include "platform/sim/appkit/text_metrics.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

double component(const std::string& hex, std::size_t at) {
  return static_cast<double>(std::strtol(hex.substr(at, 2).c_str(), nullptr, 16)) / 255;
}

}  // namespace

Color controlAccentColor() {
  sim::requireMainThread("controlAccentColor");
  return sim::World::shared().perform(
      {"controlAccentColor", sim::Json::object()}, [](sim::WorldState& s, sim::Json& args) {
        const std::string& hex = s.system.accentColor;
        args["color"] = hex;
        return Color{component(hex, 1), component(hex, 3), component(hex, 5), 1};
      });
}

TextSize labelSizeToFit(const std::string& text, Font font) {
  sim::requireMainThread("labelSizeToFit");
  return sim::labelSize(text, font);
}

}  // namespace platform

namespace platform::sim {

namespace {

constexpr double kInset = 2;

// The code points of UTF-8 text: every byte that does not continue a sequence.
std::size_t codePoints(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

TextSize labelSize(const std::string& text, Font font) {
  return {2 * kInset + static_cast<double>(codePoints(text)) * font.size / 2, font.size + 4};
}

std::string drawnLabelText(const std::string& text, Font font, double width, int lineBreakMode) {
  if (lineBreakMode != linebreak::kTruncatingTail || labelSize(text, font).width <= width) {
    return text;
  }
  const double room = width - 2 * kInset - font.size / 2;  // the ellipsis takes one place
  if (room < 0) return "";
  std::size_t fits = static_cast<std::size_t>(room / (font.size / 2));
  std::size_t end = 0;
  while (end < text.size() && fits > 0) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    --fits;
  }
  return text.substr(0, end) + "\u2026";
}

}  // namespace platform::sim
