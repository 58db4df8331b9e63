#include "common/json.h"

#include <bit>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace common {
namespace {

constexpr JsonStyle kPlainStyle{false, false};

struct WriterCase {
  const char* name;
  const char* input;  // parsed by nlohmann itself, so that the writer is tested alone
  JsonStyle style;
  const char* expected;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class JsonWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(JsonWriterTest, WritesExpectedText) {
  const WriterCase& c = GetParam();
  const std::optional<std::string> text = writeJson(Json::parse(c.input), c.style);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterTest,
    testing::Values(
        WriterCase{"SortsKeysAtEveryLevel",
                   R"({"b":{"d":1,"c":2},"a":[{"z":1,"y":{"q":0,"p":0}}]})", kDrevonStyle,
                   R"({"a":[{"y":{"p":0,"q":0},"z":1}],"b":{"c":2,"d":1}})"},
        WriterCase{"KeepsInsertionOrderUnsorted", R"({"b":1,"a":{"d":1,"c":2}})", kTamselStyle,
                   R"({"b":1,"a":{"d":1,"c":2}})"},
        // U+FF5E sorts before U+1F600 in UTF-8 bytes but after it in UTF-16 units.
        WriterCase{"SortsKeysByUtf8Bytes",
                   "{\"\xF0\x9F\x98\x80\":7,\"\xEF\xBD\x9E\":6,\"\xC3\xA9\":5,\"z\":4,\"aa\":3,"
                   "\"a\":2,\"B\":1,\"\":0}",
                   kVocalenStyle,
                   "{\"\":0,\"B\":1,\"a\":2,\"aa\":3,\"z\":4,\"\xC3\xA9\":5,\"\xEF\xBD\x9E\":6,"
                   "\"\xF0\x9F\x98\x80\":7}"},
        WriterCase{"EscapesSlashInValuesAndKeys", R"({"a/b":"http://x/y"})", kDrevonStyle,
                   R"({"a\/b":"http:\/\/x\/y"})"},
        WriterCase{"LeavesSlashPlain", R"({"a/b":"http://x/y"})", kVocalenStyle,
                   R"({"a/b":"http://x/y"})"},
        WriterCase{"EscapesWhatJsonRequires", R"(["\u0000\u0001\b\f\n\r\t\u001f \"\\\u007f"])",
                   kPlainStyle, "[\"\\u0000\\u0001\\b\\f\\n\\r\\t\\u001f \\\"\\\\\x7F\"]"},
        WriterCase{"WritesNonAsciiAsUtf8", R"(["\u00e9\u2028\ud83d\ude00\uffff"])", kPlainStyle,
                   "[\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xEF\xBF\xBF\"]"},
        WriterCase{"WritesIntegersExactly",
                   "[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615]",
                   kPlainStyle,
                   "[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615]"},
        WriterCase{"WritesIntegralDoublesWithoutFraction",
                   "[100.0,-0.0,1e2,9007199254740992.0,-9007199254740992.0]", kPlainStyle,
                   "[100,-0,100,9007199254740992,-9007199254740992]"},
        WriterCase{"WritesOtherDoublesShortest",
                   "[0.1,1.5,-2.25,9007199254740994.0,1e22,1e300,5e-324,2.5e-7,123456789012.5]",
                   kPlainStyle,
                   "[0.1,1.5,-2.25,9007199254740994,1e+22,1e+300,5e-324,2.5e-07,123456789012.5]"},
        WriterCase{"WritesLiteralsAndEmptyContainers",
                   R"({"e":false,"d":true,"c":null,"b":{},"a":[[],{}]})", kDrevonStyle,
                   R"({"a":[[],{}],"b":{},"c":null,"d":true,"e":false})"},
        WriterCase{"WritesScalarAtTopLevel", R"("x/y")", kTamselStyle, R"("x\/y")"}),
    [](const testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

TEST(JsonWriter, MatchesNlohmannWhereTheirConventionsAgree) {
  std::string allControls;
  for (char c = 0; c < 0x20; ++c) allControls.push_back(c);
  Json value =
      Json::parse(R"({"z":[1,-2,true,null,{"y":"\"q\"\\"}],"a":"caf\u00e9 \ud83c\uddeb"})");
  value["controls"] = allControls;
  EXPECT_EQ(writeJson(value, kPlainStyle), value.dump());
}

// Plain text is skipped a word at a time: a byte that needs escaping or checking is found
// wherever it falls in or across a word.
TEST(JsonWriter, FindsEveryEscapeWhereverItFallsInTheText) {
  struct Special {
    std::string raw, drevon, plain;
  };
  const Special specials[] = {{"\"", "\\\"", "\\\""},
                              {"\\", "\\\\", "\\\\"},
                              {"/", "\\/", "/"},
                              {"\x01", "\\u0001", "\\u0001"},
                              {"\x1f", "\\u001f", "\\u001f"},
                              {"\n", "\\n", "\\n"},
                              {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}};
  for (std::size_t before = 0; before < 18; ++before) {
    for (std::size_t after : {0, 1, 7, 8, 9}) {
      for (const Special& special : specials) {
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        const Json value(head + special.raw + tail);
        EXPECT_EQ(writeJson(value, kDrevonStyle), "\"" + head + special.drevon + tail + "\"");
        EXPECT_EQ(writeJson(value, kPlainStyle), "\"" + head + special.plain + tail + "\"");
      }
      EXPECT_FALSE(
          writeJson(Json(std::string(before, 'a') + "\xFF" + std::string(after, 'z')), kPlainStyle)
              .has_value());
    }
  }
}

TEST(JsonWriter, RefusesNonFiniteNumbersAnywhere) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(writeJson(Json(bad), kDrevonStyle).has_value());
    Json nested = {{"a", Json::array({1, Json::object({{"b", bad}})})}};
    EXPECT_FALSE(writeJson(nested, kTamselStyle).has_value());
  }
}

TEST(JsonWriter, RefusesInvalidUtf8InStringsAndKeys) {
  const char* const kInvalid[] = {
      "\xC3",              // truncated at the end
      "\xC3(",             // missing continuation
      "\x80",              // stray continuation
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
  };
  for (const char* bad : kInvalid) {
    const std::string text = std::string("ok \xC3\xA9 ") + bad + " tail";
    EXPECT_FALSE(writeJson(Json::array({"fine", text}), kPlainStyle).has_value()) << text;
    Json keyed = Json::object({{"fine", Json::object({{text, 1}})}});
    EXPECT_FALSE(writeJson(keyed, kDrevonStyle).has_value()) << text;
    EXPECT_FALSE(writeJson(keyed, kTamselStyle).has_value()) << text;
  }
}

TEST(JsonWriter, RefusesBinaryAndDiscardedValues) {
  EXPECT_FALSE(writeJson(Json::array({Json::binary({1, 2})}), kPlainStyle).has_value());
  EXPECT_FALSE(writeJson(Json(Json::value_t::discarded), kPlainStyle).has_value());
}

TEST(JsonWriter, DoublesRoundTripBitForBit) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    if (i % 2 == 0) value = std::ldexp(std::fmod(value, 1e6), static_cast<int>(i % 120) - 60);
    const std::optional<std::string> text = writeJson(Json(value), kPlainStyle);
    ASSERT_TRUE(text.has_value());
    const double back = Json::parse(*text).get<double>();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << *text;
  }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParser, AcceptsDocumentsWithSurroundingWhiteSpace) {
  const std::optional<Json> value = parseJsonDocument(" \t\r\n{\"b\":[1,2.5],\"a\":null}\n ");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(writeJson(*value, kTamselStyle), R"({"b":[1,2.5],"a":null})");
  EXPECT_TRUE(parseJsonDocument("[]").has_value());
}

TEST(JsonParser, DocumentMustBeObjectOrArrayButValueMayBeAnything) {
  for (const char* scalar : {"1", "-0.5", "\"x\"", "null", "true", " false "}) {
    EXPECT_FALSE(parseJsonDocument(scalar).has_value()) << scalar;
    EXPECT_TRUE(parseJsonValue(scalar).has_value()) << scalar;
  }
}

TEST(JsonParser, KeepsLargeIntegersExact) {
  const std::optional<Json> value =
      parseJsonDocument("[18446744073709551615,-9223372036854775808]");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)[0].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ((*value)[1].get<std::int64_t>(), INT64_MIN);
}

TEST(JsonParser, RefusesWhatRfc8259Refuses) {
  const char* const kBad[] = {"",
                              " ",
                              "{",
                              "[1,]",
                              "{\"a\":1,}",
                              "[1] x",
                              "[1][2]",
                              "// c\n[1]",
                              "[1]/*c*/",
                              "[NaN]",
                              "[Infinity]",
                              "[01]",
                              "[1.]",
                              "[.5]",
                              "['a']",
                              "{a:1}",
                              "[\"\t\"]",
                              "[\"\\x\"]",
                              "[\"\\ud800\"]",
                              "[\"\\udc00\\ud800\"]",
                              "[1e400]",
                              "[\"\xC3(\"]",
                              "[\"\xC0\xAF\"]",
                              "[\"\xED\xA0\x80\"]",
                              "[\"\xE2\x82\"]",
                              "[1]\xFF",
                              "\xEF\xBB\xBF[1]"};
  for (const char* bad : kBad) {
    EXPECT_FALSE(parseJsonValue(bad).has_value()) << bad;
  }
  // The parser alone would take a NUL byte for the end of the text.
  using namespace std::string_view_literals;
  for (std::string_view withNul :
       {"[1]\0"sv, "[1]\0garbage"sv, "[\"a\0b\"]"sv, "[\"\\\0\"]"sv, "\0"sv}) {
    EXPECT_FALSE(parseJsonValue(withNul).has_value()) << withNul.size();
  }
}

TEST(JsonParser, RefusesNestingBeyondTheLimit) {
  EXPECT_TRUE(parseJsonDocument(nested(kMaxJsonDepth)).has_value());
  EXPECT_FALSE(parseJsonDocument(nested(kMaxJsonDepth + 1)).has_value());

  std::string objects;
  for (std::size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"k\":";
  EXPECT_TRUE(parseJsonDocument(objects + "0" + std::string(kMaxJsonDepth, '}')).has_value());
  EXPECT_FALSE(
      parseJsonDocument("[" + objects + "0" + std::string(kMaxJsonDepth, '}') + "]").has_value());
}

TEST(JsonParser, RefusesAQuarterMebibyteOfOpenBrackets) {
  EXPECT_FALSE(parseJsonDocument(std::string(262144, '[')).has_value());
  EXPECT_FALSE(parseJsonDocument(nested(262144 / 2)).has_value());
}

TEST(JsonParser, DepthScanSkipsStringsAndTheirEscapes) {
  const std::string deep(kMaxJsonDepth + 1, '[');
  EXPECT_TRUE(parseJsonDocument("[\"" + deep + "\"]").has_value());
  EXPECT_TRUE(parseJsonDocument("[\"\\\"" + deep + "\"]").has_value());
  // Here the string ends after the escaped backslash, so the brackets are structure.
  EXPECT_FALSE(parseJsonDocument("[\"\\\\\"," + nested(kMaxJsonDepth) + "]").has_value());
  EXPECT_TRUE(parseJsonDocument("[\"\\\\\"," + nested(kMaxJsonDepth - 1) + "]").has_value());
}

}  // namespace
}  // namespace common
