#include "drevon/input/markdown_renderer.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace drevon {

namespace {

// The soname of the system's library.
constexpr const char* kLibrary = "libcmark-gfm.so.0.29.0.gfm.6";
constexpr const char* kOverride = "DREVON_MARKDOWN_LIBRARY";

}  // namespace

std::optional<MarkdownRenderer> MarkdownRenderer::load(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
  if (!library) return std::nullopt;
  void* symbol = dlsym(library, "cmark_markdown_to_html");
  if (!symbol) return std::nullopt;
  return MarkdownRenderer(reinterpret_cast<Function>(symbol));
}

const MarkdownRenderer* MarkdownRenderer::shared() {
  static const std::optional<MarkdownRenderer> renderer = [] {
    const char* override = std::getenv(kOverride);
    if (!override) return load(kLibrary);
    // Only a file named in full: a bare name would be looked for along the search path.
    if (override[0] != '/') return std::optional<MarkdownRenderer>();
    return load(override);
  }();
  return renderer ? &*renderer : nullptr;
}

std::optional<std::string> MarkdownRenderer::render(std::string_view markdown) const {
  std::unique_ptr<char, decltype(&std::free)> html(function_(markdown.data(), markdown.size(), 0),
                                                   &std::free);
  if (!html) return std::nullopt;
  return std::string(html.get());
}

}  // namespace drevon
