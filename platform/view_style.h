#pragma once

// The system's semantic colours and fonts, as views name them. A view holding a semantic colour
// follows the appearance by itself; a layer colour is the colour resolved once.
//
// Thread-safety: resolvedColor may be called from any thread.

namespace platform {

struct Color;

enum class SemanticColor {
  label,
  secondaryLabel,
  tertiaryLabel,
  separator,
  windowBackground,
  controlBackground,
  controlAccent,
};

// The colour for the current (light) appearance.
Color resolvedColor(SemanticColor color);

enum class FontWeight { regular, medium, semibold, bold };

// The system font at a size in points and a weight.
struct Font {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  bool operator==(const Font&) const = default;
};

}  // namespace platform
