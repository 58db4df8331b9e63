#include "drevon/input/html_plain_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "common/text.h"

namespace drevon {

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 10000;

constexpr std::array<std::string_view, 4> kSkipped = {"head", "script", "style", "template"};
constexpr std::array<std::string_view, 12> kBlocks = {"p",  "div", "h1", "h2", "h3",  "h4",
                                                      "h5", "h6",  "li", "tr", "pre", "blockquote"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view view(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

class Renderer {
 public:
  void visit(xmlNode* node, int depth, bool preformatted) {
    if (depth > kMaxDepth) throw PasteRepresentationError::tooLarge;
    for (; node; node = node->next) {
      if (++visited_ > kMaxNodes) throw PasteRepresentationError::tooLarge;
      if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
        const std::string_view text = view(node->content);
        // Indentation between blocks; a space between inline elements stays.
        const bool layout = text.find('\n') != std::string_view::npos && common::isBlank(text);
        if (preformatted || !layout) output_ += text;
      } else if (node->type == XML_ELEMENT_NODE && node->name) {
        std::string name(view(node->name));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (among(kSkipped, name)) continue;
        if (name == "br") output_ += '\n';
        if (name == "img") {
          if (xmlChar* alt = xmlGetProp(node, reinterpret_cast<const xmlChar*>("alt"))) {
            output_ += view(alt);
            xmlFree(alt);
          }
        }
        visit(node->children, depth + 1, preformatted || name == "pre");
        if (among(kBlocks, name) && (output_.empty() || output_.back() != '\n')) output_ += '\n';
      }
    }
  }

  std::string& output() { return output_; }

 private:
  std::string output_;
  int visited_ = 0;
};

// Line breaks as Unicode has them: LF, VT, FF, CR, NEL, LS, PS.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x0a && c <= 0x0d) return 1;
  if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xa8 ||
       static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
    return 3;
  }
  return 0;
}

std::size_t lineBreakBefore(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
    if (lineBreakAt(s, end - n) == n) return n;
  }
  return 0;
}

std::string trimmedLineBreaks(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = lineBreakAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t n = lineBreakBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::string htmlPlainText(std::string_view html) {
  static std::once_flag initialised;
  std::call_once(initialised, xmlInitParser);
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      &xmlFreeDoc);
  if (!document) throw PasteRepresentationError::invalid;
  Renderer renderer;
  renderer.visit(xmlDocGetRootElement(document.get()), 0, false);
  return trimmedLineBreaks(renderer.output());
}

}  // namespace drevon
