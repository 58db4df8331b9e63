#include "common/base64.h"

#include <gtest/gtest.h>

namespace common {
namespace {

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
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aG=sbG8=", "aGVsbG8=AAAA", "a===", "aGVs_G8="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
  EXPECT_EQ(base64Decode(""), "");
}

}  // namespace
}  // namespace common
