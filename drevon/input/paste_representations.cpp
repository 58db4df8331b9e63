#include "drevon/input/paste_representations.h"

#include "common/text.h"
#include "drevon/input/html_plain_text.h"
#include "drevon/input/markdown_renderer.h"
#include "platform/pasteboard.h"

namespace drevon {

namespace {

constexpr std::size_t kMaxTextUnits = 16384;
constexpr std::size_t kMaxBytes = 4194304;

}  // namespace

ClipboardContents PasteRepresentations::make(std::string_view text, std::string_view format) {
  return make(text, format, MarkdownRenderer::shared());
}

ClipboardContents PasteRepresentations::make(std::string_view text, std::string_view format,
                                             const MarkdownRenderer* renderer) {
  if (text.empty() || text.find('\0') != std::string_view::npos ||
      common::utf16Length(text) > kMaxTextUnits) {
    throw PasteRepresentationError::invalid;
  }
  std::string html;
  if (format == "text") {
    return {{platform::kPasteboardTypeString, std::string(text)}};
  } else if (format == "html") {
    html = text;
  } else if (format == "md") {
    std::optional<std::string> rendered = renderer ? renderer->render(text) : std::nullopt;
    if (!rendered) throw PasteRepresentationError::unavailable;
    html = std::move(*rendered);
  } else {
    throw PasteRepresentationError::invalid;
  }
  if (html.size() > kMaxBytes) throw PasteRepresentationError::tooLarge;
  std::string plain = htmlPlainText(html);
  if (html.size() + plain.size() > kMaxBytes) throw PasteRepresentationError::tooLarge;
  return {{platform::kPasteboardTypeHTML, std::move(html)},
          {platform::kPasteboardTypeString, std::move(plain)}};
}

}  // namespace drevon
