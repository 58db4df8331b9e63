#pragma once

#include <string>
#include <string_view>

#include "drevon/input/paste_representations.h"

// The plain text of an HTML document, as a paste offers it beside the HTML: text as written,
// a line break after each block element and for each br, an image's alt text, and nothing of
// head, script, style and template. Over libxml2's forgiving HTML parser, without network.
//
// Thread-safety: pure.

namespace drevon {

// Throws invalid (no document could be parsed) or tooLarge (an element deeper than 63 levels
// below the root, or more than 10000 nodes visited).
std::string htmlPlainText(std::string_view html);

}  // namespace drevon
