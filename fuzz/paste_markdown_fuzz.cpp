// Arbitrary bytes as the Markdown of a "paste" action: the system's renderer turns it into HTML,
// and the representations of that HTML keep to their limits and show nothing of a skipped
// element.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drevon/input/markdown_renderer.h"
#include "fuzz/paste_checks.h"

namespace {

const drevon::MarkdownRenderer* renderer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  renderer = drevon::MarkdownRenderer::shared();
  if (!renderer) {
    std::fprintf(stderr, "the Markdown renderer's library is not installed\n");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markdown = fuzz::text(data, size);
  fuzz::checkRepresentations(markdown, "md", renderer, renderer->render(markdown));
  return 0;
}
