#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "drevon/core/failure.h"
#include "drevon/input/selection_text.h"
#include "platform/accessibility.h"

// A text selection as a fixed sequence of steps that the caller supplies for its element: read
// the value, find the occurrence, focus, validate, read again, write the range. A checkpoint
// runs between every two steps, so a stop request ends the work at the next one; the element is
// focused only once the occurrence is known, and written only when its value did not change
// meanwhile.
//
// Thread-safety: runs on the caller's thread; the steps do their own locking.

namespace drevon {

struct SelectionOperation {
  // Thrown as the value itself.
  enum class Failure {
    missingOrAmbiguous,  // the text is not found exactly once where the anchors require it
    valueChanged,        // the value differs between the two reads
  };

  // Each may throw, which ends the operation with that failure.
  struct Steps {
    std::function<std::string()> readValue;  // the element's current value
    std::function<void()> focus;             // gives the element keyboard focus
    std::function<void()> validate;          // proves again that the element may be changed
    std::function<void(const platform::AXRange&)> write;  // applies the range
    SelectionText::Checkpoint checkpoint;                 // throws when the work must stop
  };

  // The range written. Throws a Failure value or what a step throws; nothing is written then.
  static platform::AXRange perform(std::string_view text, const std::optional<std::string>& prefix,
                                   const std::optional<std::string>& suffix,
                                   SelectionText::Mode mode, const Steps& steps);
};

// The reply's code and message for the failure.
Failure selectionFailure(SelectionOperation::Failure failure);

}  // namespace drevon
