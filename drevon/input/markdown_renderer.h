#pragma once

#include <optional>
#include <string>
#include <string_view>

// cmark-gfm's Markdown to HTML conversion, loaded from the library at run time.
//
// DREVON_MARKDOWN_LIBRARY names another library file to load in place of the system's (an
// absolute path; anything else loads nothing), so that the renderer can be made unavailable.
//
// Thread-safety: a renderer may be used from any thread; shared() is a once-initialised global.

namespace drevon {

class MarkdownRenderer {
 public:
  // cmark_markdown_to_html's shape: the HTML in a buffer to release with free(), or null.
  using Function = char* (*)(const char* text, std::size_t length, int options);

  // The renderer of that function.
  explicit MarkdownRenderer(Function function) : function_(function) {}

  // The renderer of the library at that path (or soname), absent when the library or its
  // function cannot be found. The library stays loaded for the life of the process.
  static std::optional<MarkdownRenderer> load(const std::string& path);

  // The process's renderer, resolved on first use and remembered, also when absent.
  static const MarkdownRenderer* shared();

  // The HTML of the Markdown (options 0); absent when the library gives nothing.
  std::optional<std::string> render(std::string_view markdown) const;

 private:
  Function function_;
};

}  // namespace drevon
