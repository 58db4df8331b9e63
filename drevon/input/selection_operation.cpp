#include "drevon/input/selection_operation.h"

namespace drevon {

platform::AXRange SelectionOperation::perform(std::string_view text,
                                              const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& suffix,
                                              SelectionText::Mode mode, const Steps& steps) {
  steps.checkpoint();
  const std::string value = steps.readValue();
  steps.checkpoint();
  const std::optional<platform::AXRange> range =
      SelectionText::resolve(value, text, prefix, suffix, mode, steps.checkpoint);
  if (!range) throw Failure::missingOrAmbiguous;
  steps.checkpoint();
  steps.focus();
  steps.checkpoint();
  steps.validate();
  steps.checkpoint();
  // Byte equality of UTF-8 is unit equality of UTF-16.
  const std::string again = steps.readValue();
  steps.checkpoint();
  if (again != value) throw Failure::valueChanged;
  steps.validate();
  steps.checkpoint();
  steps.write(*range);
  return *range;
}

Failure selectionFailure(SelectionOperation::Failure failure) {
  switch (failure) {
    case SelectionOperation::Failure::missingOrAmbiguous:
      return {"element-unavailable", "Selection text is missing or ambiguous"};
    case SelectionOperation::Failure::valueChanged:
      return {"stale-snapshot", "Selection text changed before mutation; observe again"};
  }
  return {"internal", "Native operation failed"};
}

}  // namespace drevon
