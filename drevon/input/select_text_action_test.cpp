#include "drevon/input/select_text_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "drevon/core/failure.h"

namespace drevon {
namespace {

using Mode = SelectionText::Mode;

std::string emoji(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\U0001F600";
  return text;
}

// The refusal's message, or "" when the action is read.
std::string refusal(const common::Json& action, bool hasElement = true) {
  try {
    SelectTextAction::read(action, hasElement);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, "invalid-request");
    return failure.message;
  }
  return "";
}

TEST(SelectTextActionTest, RefusesEachBadKeyWithItsMessage) {
  const std::pair<common::Json, std::string> cases[] = {
      {{{"text", ""}}, "Selection text must not be empty"},
      {common::Json::object(), "Invalid string field: text"},
      {{{"text", nullptr}}, "Invalid string field: text"},
      {{{"text", 5}}, "Invalid string field: text"},
      {{{"text", std::string(16385, 'a')}}, "Invalid string field: text"},
      {{{"text", emoji(8192) + "a"}}, "Invalid string field: text"},
      {{{"text", "a"}, {"prefix", nullptr}}, "Invalid string field: prefix"},
      {{{"text", "a"}, {"prefix", std::string(16385, 'p')}}, "Invalid string field: prefix"},
      {{{"text", "a"}, {"suffix", 1}}, "Invalid string field: suffix"},
      {{{"text", "a"}, {"selection", ""}}, "Invalid string field: selection"},
      {{{"text", "a"}, {"selection", " \n"}}, "Invalid string field: selection"},
      {{{"text", "a"}, {"selection", std::string(33, 't')}}, "Invalid string field: selection"},
      {{{"text", "a"}, {"selection", "Cursor_After"}}, "Unknown selection mode"},
      {{{"text", "a"}, {"selection", "TEXT"}}, "Unknown selection mode"},
      {{{"text", "a"}, {"selection", "cursor_after "}}, "Unknown selection mode"},
      {{{"text", "a"}, {"selection", "cursor"}}, "Unknown selection mode"},
  };
  for (const auto& [action, message] : cases) {
    EXPECT_EQ(refusal(action), message) << action.dump();
  }
}

TEST(SelectTextActionTest, AnElementIsRequiredBeforeAnyKeyIsRead) {
  EXPECT_EQ(refusal({{"text", "a"}}, false), "Selection requires a fresh element reference");
  EXPECT_EQ(refusal(common::Json::object(), false), "Selection requires a fresh element reference");
}

TEST(SelectTextActionTest, ReadsTheKeysWithTheirDefaults) {
  const SelectTextAction plain = SelectTextAction::read({{"text", " "}}, true);
  EXPECT_EQ(plain.text, " ");
  EXPECT_EQ(plain.prefix, std::nullopt);
  EXPECT_EQ(plain.suffix, std::nullopt);
  EXPECT_EQ(plain.mode, Mode::text);

  const SelectTextAction full = SelectTextAction::read({{"text", emoji(8192)},
                                                        {"prefix", ""},
                                                        {"suffix", std::string(16384, 's')},
                                                        {"selection", "cursor_before"}},
                                                       true);
  EXPECT_EQ(full.text, emoji(8192));
  EXPECT_EQ(full.prefix, "");
  EXPECT_EQ(full.suffix, std::string(16384, 's'));
  EXPECT_EQ(full.mode, Mode::before);

  const std::pair<std::string, Mode> modes[] = {
      {"text", Mode::text}, {"cursor_before", Mode::before}, {"cursor_after", Mode::after}};
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(SelectTextAction::read({{"text", "a"}, {"selection", name}}, true).mode, mode)
        << name;
  }
}

}  // namespace
}  // namespace drevon
