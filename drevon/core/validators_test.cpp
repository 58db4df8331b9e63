#include "drevon/core/validators.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "drevon/core/failure.h"

namespace drevon {
namespace {

using common::Json;

// The message of the Failure the call throws, or "" when it returns.
template <typename Call>
std::string refusal(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, "invalid-request");
    return failure.message;
  }
  return "";
}

std::string repeat(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(KeysTest, RefusesUnknownOrMissingKeysOnly) {
  struct Case {
    Json object;
    bool accepted;
  } cases[] = {
      {Json{{"method", "x"}}, true},
      {Json{{"method", "x"}, {"sessionId", 1}}, true},  // values are not looked at
      {Json{{"method", "x"}, {"extra", true}}, false},
      {Json{{"sessionId", "s"}}, false},
      {Json::object(), false},
      {Json::array(), false},
  };
  for (const auto& c : cases) {
    std::string message = refusal([&] { keys(c.object, {"method", "sessionId"}, {"method"}); });
    EXPECT_EQ(message, c.accepted ? "" : "Missing or unknown fields") << c.object.dump();
  }
}

TEST(StringTest, ChecksTypeLengthInUtf16UnitsAndBlankness) {
  struct Case {
    Json value;
    bool accepted;
  } cases[] = {
      {" padded ", true},
      {repeat("a", 128), true},
      {repeat("a", 129), false},
      {repeat(kEmoji, 64), true},   // 128 units
      {repeat(kEmoji, 65), false},  // 130 units in 65 characters
      {"", false},
      {" \n\t", false},
      {"\xC2\xA0\xE3\x80\x80", false},  // no-break space and ideographic space are White_Space
      {7, false},
      {true, false},
      {nullptr, false},
      {Json::array({"a"}), false},
  };
  for (const auto& c : cases) {
    const Json object{{"id", c.value}};
    std::string got;
    std::string message = refusal([&] { got = string(object, "id"); });
    if (c.accepted) {
      EXPECT_EQ(message, "") << c.value.dump();
      EXPECT_EQ(got, c.value.get<std::string>());  // returned untrimmed
    } else {
      EXPECT_EQ(message, "Invalid string field: id") << c.value.dump();
    }
  }
  EXPECT_EQ(refusal([] { string(Json::object(), "id"); }), "Invalid string field: id");
}

TEST(StringTest, EmptyAllowedAcceptsBlankButNotOverLength) {
  const Json blank{{"text", "  "}};
  EXPECT_EQ(string(blank, "text", 10, true), "  ");
  EXPECT_EQ(string(Json{{"text", ""}}, "text", 10, true), "");
  EXPECT_EQ(refusal([] {
              string(Json{{"text", repeat(" ", 11)}}, "text", 10, true);
            }),
            "Invalid string field: text");
}

TEST(NumberTest, RefusesBooleansFractionsForIntegersAndOutOfRange) {
  struct Case {
    Json value;
    bool integer;
    bool accepted;
  } cases[] = {
      {3, true, true},       {3.0, true, true},   {2.5, true, false},       {2.5, false, true},
      {0, true, true},    // min inclusive
      {500, true, true},  // max inclusive
      {-1, true, false},     {501, true, false},  {500.0001, false, false}, {true, false, false},
      {false, false, false}, {"3", false, false}, {nullptr, false, false},
  };
  for (const auto& c : cases) {
    const Json object{{"elementId", c.value}};
    double got = -1;
    std::string message = refusal([&] { got = number(object, "elementId", 0, 500, c.integer); });
    if (c.accepted) {
      EXPECT_EQ(message, "") << c.value.dump();
      EXPECT_EQ(got, c.value.get<double>());
    } else {
      EXPECT_EQ(message, "Invalid numeric field: elementId") << c.value.dump();
    }
  }
}

TEST(NumberTest, RefusesNonFiniteValues) {
  const Json object{{"n", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(refusal([&] { number(object, "n", -1e308, 1e308); }), "Invalid numeric field: n");
  const Json nan{{"n", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(refusal([&] { number(nan, "n", -1e308, 1e308); }), "Invalid numeric field: n");
}

TEST(DictionaryTest, AcceptsOnlyObjects) {
  EXPECT_EQ(dictionary(Json{{"target", {{"pid", 1}}}}, "target"), (Json{{"pid", 1}}));
  EXPECT_EQ(dictionary(Json{{"target", Json::object()}}, "target"), Json::object());
  for (const Json& value : {Json::array(), Json(nullptr), Json("x"), Json(1)}) {
    EXPECT_EQ(refusal([&] {
                dictionary(Json{{"target", value}}, "target");
              }),
              "Invalid object field: target")
        << value.dump();
  }
  EXPECT_EQ(refusal([] { dictionary(Json::object(), "target"); }), "Invalid object field: target");
}

TEST(BooleanTest, RefusesNumbersAndTexts) {
  EXPECT_TRUE(boolean(Json{{"screenshot", true}}, "screenshot"));
  EXPECT_FALSE(boolean(Json{{"screenshot", false}}, "screenshot"));
  for (const Json& value : {Json(0), Json(1), Json("true"), Json(nullptr)}) {
    EXPECT_EQ(refusal([&] {
                boolean(Json{{"screenshot", value}}, "screenshot");
              }),
              "Invalid boolean field: screenshot")
        << value.dump();
  }
}

TEST(ClippedTest, NeverSplitsACharacterNorExceedsTheLimit) {
  EXPECT_EQ(clipped(std::nullopt), "");
  EXPECT_EQ(clipped(std::string("short")), "short");
  EXPECT_EQ(clipped(repeat("a", 512)), repeat("a", 512));
  // The 512th character takes two units: keeping it would give 513, so it goes (511 left).
  EXPECT_EQ(clipped(repeat("a", 511) + kEmoji + "b"), repeat("a", 511));
  // A base letter with a combining accent is one character of two units.
  EXPECT_EQ(clipped(repeat("a", 511) + "e\xCC\x81"), repeat("a", 511));
  EXPECT_EQ(clipped(repeat(kEmoji, 300)), repeat(kEmoji, 256));
  EXPECT_EQ(clipped(std::string("abcdef"), 3), "abc");
}

}  // namespace
}  // namespace drevon
