#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "drevon/input/html_plain_text.h"
#include "drevon/input/markdown_renderer.h"
#include "drevon/input/paste_representations.h"
#include "fuzz/fuzz_check.h"
#include "platform/pasteboard.h"

// The invariants of a paste's representations, shared by the HTML and the Markdown targets.
// The document is parsed here a second time, as the renderer parses it, to know what the
// renderer must leave out and how large the tree is.

namespace fuzz {

inline constexpr std::size_t kMaxTextUnits = 16384;
inline constexpr std::size_t kMaxBytes = 4194304;
inline constexpr int kMaxDepth = 64;
inline constexpr int kMaxNodes = 10000;
// A private-use character: what stands in for every text of a skipped element.
inline constexpr std::string_view kMarker = "\xEE\x80\x80";

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

inline Document parseHtml(std::string_view html) {
  return Document(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
                  &xmlFreeDoc);
}

inline bool isElement(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr;
}

inline bool isSkipped(const xmlNode* node) {
  std::string name(reinterpret_cast<const char*>(node->name));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "head" || name == "script" || name == "style" || name == "template";
}

inline const xmlChar* marker() { return reinterpret_cast<const xmlChar*>(kMarker.data()); }

inline bool isText(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Replaces every text and image description inside a skipped element with the marker.
inline void markSkipped(xmlNode* node, bool inside) {
  for (; node; node = node->next) {
    if (isText(node) && inside) {
      xmlNodeSetContent(node, marker());
    } else if (isElement(node)) {
      const bool skipped = inside || isSkipped(node);
      if (skipped && xmlHasProp(node, reinterpret_cast<const xmlChar*>("alt"))) {
        xmlSetProp(node, reinterpret_cast<const xmlChar*>("alt"), marker());
      }
      markSkipped(node->children, skipped);
    }
  }
}

// True when a marker stands outside every skipped element.
inline bool markerShown(const xmlNode* node, bool inside) {
  for (; node; node = node->next) {
    if (isText(node) && !inside && node->content &&
        std::string_view(reinterpret_cast<const char*>(node->content)).find(kMarker) !=
            std::string_view::npos) {
      return true;
    }
    if (isElement(node)) {
      const bool skipped = inside || isSkipped(node);
      if (!skipped) {
        if (xmlChar* alt = xmlGetProp(node, reinterpret_cast<const xmlChar*>("alt"))) {
          const bool found = std::string_view(reinterpret_cast<const char*>(alt)).find(kMarker) !=
                             std::string_view::npos;
          xmlFree(alt);
          if (found) return true;
        }
      }
      if (markerShown(node->children, skipped)) return true;
    }
  }
  return false;
}

// The size of the tree the renderer walks: the nodes it visits and the deepest list it enters
// (the children of every element it does not skip, empty or not).
struct Extent {
  int nodes = 0;
  int deepest = 0;
};

inline void measure(const xmlNode* node, int depth, Extent& extent) {
  extent.deepest = std::max(extent.deepest, depth);
  for (; node; node = node->next) {
    ++extent.nodes;
    if (isElement(node) && !isSkipped(node)) measure(node->children, depth + 1, extent);
  }
}

// The plain text of the HTML, or the error the renderer gave.
struct Rendering {
  std::optional<std::string> plain;
  std::optional<drevon::PasteRepresentationError> error;
};

inline Rendering render(std::string_view html) {
  try {
    return {drevon::htmlPlainText(html), std::nullopt};
  } catch (drevon::PasteRepresentationError error) {
    return {std::nullopt, error};
  }
}

// The rendering of the HTML keeps to the depth and node limits, and shows no text of a skipped
// element; returns the rendering.
inline Rendering checkHtmlPlainText(std::string_view html) {
  const Rendering rendering = render(html);
  const Document document = parseHtml(html);
  require(rendering.plain.has_value() == (rendering.error == std::nullopt),
          "a rendering gives a text or an error");
  if (!document) {
    require(rendering.error == drevon::PasteRepresentationError::invalid,
            "a document libxml2 cannot parse is invalid");
    return rendering;
  }
  Extent extent;
  measure(xmlDocGetRootElement(document.get()), 0, extent);
  const bool beyond = extent.deepest > kMaxDepth || extent.nodes > kMaxNodes;
  require(beyond == (rendering.error == drevon::PasteRepresentationError::tooLarge),
          "too large exactly when beyond the depth or node limit");
  if (!rendering.plain) return rendering;
  require(rendering.plain->size() <= html.size() * 3 + 1,
          "the text is no longer than the document can spell out");

  // The skipped texts replaced by the marker, and the document written out again for the
  // renderer. A document whose structure libxml2 does not keep through that (a marker that ends
  // up outside every skipped element) proves nothing.
  if (html.find(kMarker) != std::string_view::npos) return rendering;
  markSkipped(xmlDocGetRootElement(document.get()), false);
  xmlChar* written = nullptr;
  int writtenSize = 0;
  htmlDocDumpMemory(document.get(), &written, &writtenSize);
  if (!written) return rendering;
  const std::string marked(reinterpret_cast<const char*>(written),
                           static_cast<std::size_t>(writtenSize));
  xmlFree(written);
  const Document reparsed = parseHtml(marked);
  if (!reparsed || markerShown(xmlDocGetRootElement(reparsed.get()), false)) return rendering;
  const Rendering markedRendering = render(marked);
  if (markedRendering.plain) {
    require(markedRendering.plain->find(kMarker) == std::string::npos,
            "no text of a skipped element is shown");
  }
  return rendering;
}

// The representations of a paste of the text in the format, whose HTML is the given one (the
// text itself, or the Markdown's rendering; absent when there is none): within their limits and
// in agreement with the plain text rendering of that HTML.
inline void checkRepresentations(std::string_view text, std::string_view format,
                                 const drevon::MarkdownRenderer* renderer,
                                 const std::optional<std::string>& html) {
  std::optional<drevon::ClipboardContents> contents;
  std::optional<drevon::PasteRepresentationError> error;
  try {
    contents = drevon::PasteRepresentations::make(text, format, renderer);
  } catch (drevon::PasteRepresentationError e) {
    error = e;
  }
  if (text.empty() || text.find('\0') != std::string_view::npos ||
      common::utf16Length(text) > kMaxTextUnits) {
    require(error == drevon::PasteRepresentationError::invalid, "a bad text is invalid");
    return;
  }
  if (!html) {
    require(error == drevon::PasteRepresentationError::unavailable,
            "no HTML: the renderer is unavailable");
    return;
  }
  if (html->size() > kMaxBytes) {
    require(error == drevon::PasteRepresentationError::tooLarge, "HTML over 4 MiB is too large");
    return;
  }
  const Rendering rendering = checkHtmlPlainText(*html);
  if (rendering.error) {
    require(error == rendering.error, "the paste fails as its rendering does");
    return;
  }
  if (html->size() + rendering.plain->size() > kMaxBytes) {
    require(error == drevon::PasteRepresentationError::tooLarge,
            "HTML and text over 4 MiB together are too large");
    return;
  }
  require(
      contents == drevon::ClipboardContents{{platform::kPasteboardTypeHTML, *html},
                                            {platform::kPasteboardTypeString, *rendering.plain}},
      "the paste holds the HTML and its plain text");
}

}  // namespace fuzz
