#include "drevon/input/paste_representations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "drevon/input/html_plain_text.h"
#include "drevon/input/markdown_renderer.h"
#include "platform/pasteboard.h"

namespace drevon {
namespace {

constexpr const char* kSystemLibrary = "libcmark-gfm.so.0.29.0.gfm.6";

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

template <class Body>
std::optional<PasteRepresentationError> errorOf(Body&& body) {
  try {
    body();
  } catch (PasteRepresentationError error) {
    return error;
  }
  return std::nullopt;
}

// An element nested `levels` deep below the body, holding the text.
std::string nested(int levels, std::string_view inner) {
  return "<body>" + repeat("<div>", levels) + std::string(inner) + repeat("</div>", levels) +
         "</body>";
}

TEST(HtmlPlainTextTest, RendersTextWithBlockBreaksAndSkipsWhatIsNotShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<P>a</P><DIV>b</DIV>", "a\nb"},
      {"a<br>b", "a\nb"},
      {"a<br><br>b", "a\n\nb"},
      {"<p>x<img alt=\"cat\" src=\"c.png\">y<img src=\"d.png\"></p>", "xcaty"},
      {"<p>a<script>alert(1)</script><style>p { color: red }</style>b</p>", "ab"},
      {"<head><title>T</title></head><body><template><p>t</p></template>shown</body>", "shown"},
      {"<div>\n  <p>a</p>\n  <p>word <b>bold</b></p>\n</div>", "a\nword bold"},
      {"<ul><li>one</li><li>two <i>2</i></li></ul>", "one\ntwo 2"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "ab\nc"},
      {"<h1>Title</h1><blockquote>quoted</blockquote>after", "Title\nquoted\nafter"},
      {"<div><div><p>deep</p></div></div>tail", "deep\ntail"},
      {"<pre>  x\n    y\n</pre>", "  x\n    y"},
      {"<pre><b>  a\n</b>\n  <i>b</i></pre>", "  a\n\n  b"},
      {"a &amp; b&nbsp;c", "a & b\u00a0c"},
      {"<!-- note --><p>\u00e9t\u00e9 \U0001F600</p>", "\u00e9t\u00e9 \U0001F600"},
      {"\n\n<p>a</p>\u2028", "a"},
      {nested(62, "at depth 64"), "at depth 64"},
  };
  for (const auto& [html, plain] : cases) {
    EXPECT_EQ(htmlPlainText(html), plain) << html;
  }
}

TEST(HtmlPlainTextTest, RefusesDocumentsBeyondTheDepthAndNodeLimits) {
  // The root element is at depth 0 and the body at 1.
  EXPECT_EQ(errorOf([] { htmlPlainText(nested(63, "")); }), PasteRepresentationError::tooLarge);
  EXPECT_EQ(errorOf([] { htmlPlainText(nested(70, "x")); }), PasteRepresentationError::tooLarge);
  // Skipped subtrees are not counted.
  EXPECT_EQ(htmlPlainText("<body><script>" + repeat("<div>", 80) + "</script>ok</body>"), "ok");
  // html and body, 9997 elements and a text: 10000 nodes.
  EXPECT_EQ(htmlPlainText("<body>" + repeat("<i></i>", 9997) + "end</body>"), "end");
  EXPECT_EQ(errorOf([] { htmlPlainText("<body>" + repeat("<i></i>", 9998) + "end</body>"); }),
            PasteRepresentationError::tooLarge);
}

TEST(PasteRepresentationsTest, TextAndHtmlGiveTheirRepresentations) {
  EXPECT_EQ(PasteRepresentations::make("plain <b>as is</b>", "text", nullptr),
            (ClipboardContents{{platform::kPasteboardTypeString, "plain <b>as is</b>"}}));
  EXPECT_EQ(PasteRepresentations::make("<p>a</p><p>b</p>", "html", nullptr),
            (ClipboardContents{{platform::kPasteboardTypeHTML, "<p>a</p><p>b</p>"},
                               {platform::kPasteboardTypeString, "a\nb"}}));
  // 16384 UTF-16 units, counted as such: 8192 characters outside the BMP.
  EXPECT_NO_THROW(PasteRepresentations::make(repeat("\U0001F600", 8192), "text", nullptr));
  EXPECT_NO_THROW(PasteRepresentations::make(repeat("a", 16384), "html", nullptr));
}

TEST(PasteRepresentationsTest, RefusesBadTextAndUnknownFormats) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "text"},
      {repeat("a", 16385), "text"},
      {repeat("\U0001F600", 8192) + "a", "text"},
      {std::string("a\0b", 3), "text"},
      {"a", "HTML"},
      {"a", "markdown"},
      {"a", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { PasteRepresentations::make(c.first, c.second, nullptr); }),
              PasteRepresentationError::invalid)
        << c.second << " " << c.first.size();
  }
}

TEST(PasteRepresentationsTest, MarkdownIsRenderedByTheLibraryWhenItIsThere) {
  const std::optional<MarkdownRenderer> cmark = MarkdownRenderer::load(kSystemLibrary);
  ASSERT_TRUE(cmark);
  EXPECT_EQ(
      PasteRepresentations::make("# Title\n\nSome *em* text.\n\n- one\n- two\n", "md", &*cmark),
      (ClipboardContents{{platform::kPasteboardTypeHTML,
                          "<h1>Title</h1>\n<p>Some <em>em</em> text.</p>\n<ul>\n<li>one</li>\n"
                          "<li>two</li>\n</ul>\n"},
                         {platform::kPasteboardTypeString, "Title\nSome em text.\none\ntwo"}}));
  // Raw HTML is left out by the library's safe default.
  const ClipboardContents raw = PasteRepresentations::make("a <script>x</script>", "md", &*cmark);
  EXPECT_EQ(raw.at(platform::kPasteboardTypeHTML),
            "<p>a <!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n");
  EXPECT_EQ(raw.at(platform::kPasteboardTypeString), "a x");
  // A short reference used many times renders past 4 MiB of HTML.
  const std::string url(8000, 'u');
  const std::string many = "[r]: " + url + "\n\n" + repeat("[r] ", 2000);
  EXPECT_EQ(errorOf([&] { PasteRepresentations::make(many, "md", &*cmark); }),
            PasteRepresentationError::tooLarge);
  // The process's own renderer is the system's library.
  if (!std::getenv("DREVON_MARKDOWN_LIBRARY")) {
    EXPECT_EQ(PasteRepresentations::make("*x*", "md").at(platform::kPasteboardTypeHTML),
              "<p><em>x</em></p>\n");
  }
}

TEST(PasteRepresentationsTest, MarkdownIsUnavailableWithoutTheLibrary) {
  EXPECT_FALSE(MarkdownRenderer::load("/nonexistent/libcmark-gfm.so"));
  EXPECT_FALSE(MarkdownRenderer::load("libc.so.6"));  // no such function there
  EXPECT_EQ(errorOf([] { PasteRepresentations::make("# a", "md", nullptr); }),
            PasteRepresentationError::unavailable);
  // The format is checked before the renderer: a bad text is still invalid.
  EXPECT_EQ(errorOf([] { PasteRepresentations::make("", "md", nullptr); }),
            PasteRepresentationError::invalid);
}

// Run by CTest a second time with DREVON_MARKDOWN_LIBRARY naming a missing file.
TEST(PasteRepresentationsTest, TheLibraryPathCanBeOverridden) {
  const char* path = std::getenv("DREVON_MARKDOWN_LIBRARY");
  if (!path) GTEST_SKIP() << "DREVON_MARKDOWN_LIBRARY is not set";
  EXPECT_EQ(MarkdownRenderer::shared() != nullptr, MarkdownRenderer::load(path).has_value());
  if (!MarkdownRenderer::shared()) {
    EXPECT_EQ(errorOf([] { PasteRepresentations::make("# a", "md"); }),
              PasteRepresentationError::unavailable);
  }
}

// A renderer standing in for the library, for outputs it cannot be made to give.
std::string rendered;
char* giveRendered(const char*, std::size_t, int) {
  char* buffer = static_cast<char*>(std::malloc(rendered.size() + 1));
  std::memcpy(buffer, rendered.c_str(), rendered.size() + 1);
  return buffer;
}
char* giveNothing(const char*, std::size_t, int) { return nullptr; }

// HTML of exactly `bytes` whose plain text is `text` bytes long, in a handful of nodes.
std::string htmlOf(std::size_t bytes, std::size_t text) {
  const std::string open = "<p>" + std::string(text, 't') + "<!--";
  const std::string close = "--></p>";
  return open + std::string(bytes - open.size() - close.size(), 'c') + close;
}

TEST(PasteRepresentationsTest, RenderedHtmlMustFitAloneAndTogetherWithItsText) {
  constexpr std::size_t mib4 = 4194304;
  EXPECT_EQ(errorOf([&] {
              const MarkdownRenderer none(giveNothing);
              PasteRepresentations::make("a", "md", &none);
            }),
            PasteRepresentationError::unavailable);
  const MarkdownRenderer fake(giveRendered);
  const struct {
    std::size_t html;
    std::size_t text;
    std::optional<PasteRepresentationError> error;
  } cases[] = {
      {mib4, 0, std::nullopt},
      {mib4 + 1, 0, PasteRepresentationError::tooLarge},
      {mib4 - 1000, 1000, std::nullopt},
      {mib4 - 1000, 1001, PasteRepresentationError::tooLarge},
      {3 * 1048576, 1572864, PasteRepresentationError::tooLarge},  // 3 MiB with 1.5 MiB of text
  };
  for (const auto& c : cases) {
    rendered = htmlOf(c.html, c.text);
    EXPECT_EQ(errorOf([&] { PasteRepresentations::make("a", "md", &fake); }), c.error)
        << c.html << " " << c.text;
  }
}

}  // namespace
}  // namespace drevon
