#include "vocalen/resource_shortage.h"

#include <cerrno>

namespace vocalen {

std::optional<HelperError> shortageFailure(const platform::PlatformError& error,
                                           const std::string& what) {
  if (error.domain() != platform::kPosixErrorDomain) return std::nullopt;
  if (error.code() == EMFILE || error.code() == ENFILE) {
    return HelperError{"unavailable", what + ": the program ran out of file descriptors (" +
                                          error.localizedDescription() + ")."};
  }
  if (error.code() == ENOMEM) {
    return HelperError{"unavailable",
                       what + ": memory ran out (" + error.localizedDescription() + ")."};
  }
  return std::nullopt;
}

}  // namespace vocalen
