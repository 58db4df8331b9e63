#include "platform/view_style.h"

#include "platform/panel.h"

namespace platform {

Color resolvedColor(SemanticColor color) {
  // The light appearance's values; the accent is the system's default blue.
  switch (color) {
    case SemanticColor::label:
      return {0, 0, 0, 0.85};
    case SemanticColor::secondaryLabel:
      return {0, 0, 0, 0.5};
    case SemanticColor::tertiaryLabel:
      return {0, 0, 0, 0.25};
    case SemanticColor::separator:
      return {0, 0, 0, 0.1};
    case SemanticColor::windowBackground:
      return {236.0 / 255, 236.0 / 255, 236.0 / 255, 1};
    case SemanticColor::controlBackground:
      return {1, 1, 1, 1};
    case SemanticColor::controlAccent:
      return {0, 122.0 / 255, 1, 1};
  }
  return {0, 0, 0, 1};
}

}  // namespace platform
