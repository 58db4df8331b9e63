#pragma once

#include <string_view>

#include "drevon/input/clipboard_contents.h"

// The pasteboard contents of a "paste" action: plain text alone ("text"), or HTML with a plain
// text rendering of it, the HTML given ("html") or rendered from Markdown ("md").
//
// Thread-safety: pure, apart from resolving the Markdown renderer once per process (safe to
// race).

namespace drevon {

class MarkdownRenderer;

// Thrown as the value itself.
enum class PasteRepresentationError { invalid, unavailable, tooLarge };

struct PasteRepresentations {
  // Throws invalid (text empty, over 16384 UTF-16 units or with a NUL; unknown format),
  // unavailable (no Markdown renderer, or it gave nothing) or tooLarge (HTML over 4 MiB, HTML
  // and plain text together over 4 MiB, or beyond the rendering's depth and node limits).
  static ClipboardContents make(std::string_view text, std::string_view format);
  // The same with the given renderer (null: none) in place of the process's.
  static ClipboardContents make(std::string_view text, std::string_view format,
                                const MarkdownRenderer* renderer);
};

}  // namespace drevon
