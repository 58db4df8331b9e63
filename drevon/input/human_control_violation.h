#pragma once

// Why computer input must stop because the human may have taken control. Thrown as the value
// itself by the human-control sample and guard; callers turn it into a stop of the session and
// an "unsupported" failure with its message.
//
// Thread-safety: a plain value.

namespace drevon {

struct HumanControlViolation {
  enum class Kind {
    targetForeground,
    unattributedPointerChange,
    unattributedForegroundChange,
    unstableSample,
    unavailableSample,
  };

  Kind kind;

  const char* message() const {
    switch (kind) {
      case Kind::targetForeground:
        return "Target became the human foreground app; computer input stopped";
      case Kind::unattributedPointerChange:
        return "Cursor change could not be attributed to verified HID movement; computer input "
               "stopped";
      case Kind::unattributedForegroundChange:
        return "Foreground changed without new HID input; computer input stopped";
      case Kind::unstableSample:
        return "Could not obtain a stable human-control sample; computer input stopped";
      case Kind::unavailableSample:
        return "Human-control state is unavailable; computer input stopped";
    }
    return "";
  }
};

}  // namespace drevon
