#include "drevon/input/native_input.h"

#include "drevon/core/failure.h"

namespace drevon {

void nativeInput(SharedState& /*state*/, const std::string& /*type*/,
                 const common::Json& /*action*/, const std::shared_ptr<Session>& /*session*/,
                 const Window& /*window*/, const std::optional<platform::AXElement>& /*element*/,
                 Point /*point*/, const std::shared_ptr<HumanControlGuard>& /*human*/,
                 ClipboardPasteTransaction* /*paste*/) {
  fail("unsupported", "Native input actions are not available in this build");
}

}  // namespace drevon
