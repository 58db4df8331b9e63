#pragma once

#include <map>
#include <string>

#include "platform/pasteboard.h"

// What a paste puts on the pasteboard: pasteboard type to data, kept sorted by type.

namespace drevon {

using ClipboardContents = std::map<std::string, platform::PasteboardData>;

}  // namespace drevon
