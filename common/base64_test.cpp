#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace common {
namespace {

TEST(Base64Test, EncodesTheStandardVectorsWithPadding) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases)
    EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
}

TEST(Base64Test, UsesPlusAndSlashAndNoLineBreaks) {
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string text = base64Encode(bytes);
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t n = 0; n <= 5; ++n) {
    EXPECT_EQ(base64Decode(base64Encode(bytes.substr(250, n))), bytes.substr(250, n));
  }
  EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  EXPECT_EQ(base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64Encode(std::string("\0\xff", 2)), "AP8=");
}

TEST(Base64Test, RefusesWhatIsNotPaddedStandardBase64) {
  // "e/e=" and "Zh==" carry set bits past their last byte: each is another spelling of bytes
  // whose encoding is "e/c=" or "Zg==".
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aG=sbG8=", "aGVsbG8=AAAA",
                          "a===", "aGVs_G8=", "e/e=", "Zh==", "Zm9=", "Zm/="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
  EXPECT_EQ(base64Decode(""), "");
  EXPECT_EQ(base64Decode("e/c="), "{\xf7");
  EXPECT_EQ(base64Decode("Zg=="), "f");
}

}  // namespace
}  // namespace common
