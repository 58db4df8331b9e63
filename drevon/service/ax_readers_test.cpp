#include "drevon/service/ax_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drevon/service/ax_rect.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using common::Json;

const std::map<std::string, std::string> kActionNames{
    {"press", "AXPress"},         {"confirm", "AXConfirm"},   {"increment", "AXIncrement"},
    {"decrement", "AXDecrement"}, {"showMenu", "AXShowMenu"}, {"pick", "AXPick"},
    {"cancel", "AXCancel"}};

// The elements given become the children of the default Notes window, read back in order.
std::vector<platform::AXElement> loadChildren(const Json& children) {
  platform::sim::World::shared().load(Json{{"apps",
                                            {{{"pid", 4242},
                                              {"ui",
                                               {{"role", "AXApplication"},
                                                {"children",
                                                 {{{"id", "todo"},
                                                   {"role", "AXWindow"},
                                                   {"windowNumber", 77},
                                                   {"children", children}}}}}}}}}});
  platform::AXValue windows;
  platform::copyAttributeValue(platform::AXElement::application(4242), "AXWindows", windows);
  platform::AXValue items;
  platform::copyAttributeValue(
      std::get<platform::AXElement>(std::get<platform::AXValue::Array>(windows.value)[0].value),
      "AXChildren", items);
  std::vector<platform::AXElement> elements;
  for (const auto& item : std::get<platform::AXValue::Array>(items.value)) {
    elements.push_back(std::get<platform::AXElement>(item.value));
  }
  return elements;
}

// Loads each case's element as a child of the window and checks it.
template <typename Case, std::size_t N, typename Check>
void forEachLoaded(const Case (&cases)[N], Check check) {
  Json children = Json::array();
  for (const Case& c : cases) children.push_back(c.element);
  const std::vector<platform::AXElement> elements = loadChildren(children);
  ASSERT_EQ(elements.size(), N);
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(cases[i].name);
    check(cases[i], elements[i]);
  }
}

TEST(AXReadersTest, SecureContentIsFoundByRoleSubroleOrProtectedFlag) {
  struct Case {
    const char* name;
    Json element;
    bool secure;
  } cases[] = {
      {"a plain field", {{"role", "AXTextField"}}, false},
      {"a secure role", {{"role", "AXSecureTextField"}}, true},
      {"a secure subrole in another case",
       {{"role", "AXTextField"}, {"subrole", "SECUREfield"}},
       true},
      {"protected content",
       {{"role", "AXGroup"}, {"attributes", {{"AXProtectedContent", true}}}},
       true},
      {"unprotected content", {{"attributes", {{"AXProtectedContent", false}}}}, false},
      {"a protection flag that is not a boolean",
       {{"attributes", {{"AXProtectedContent", "yes"}}}},
       false},
      {"a role that cannot be read but a protected flag",
       {{"role", "AXSecureTextField"},
        {"errors", {{"AXRole", -25204}}},
        {"attributes", {{"AXProtectedContent", true}}}},
       true},
      {"a role that cannot be read",
       {{"role", "AXSecureTextField"}, {"errors", {{"AXRole", -25204}}}},
       false},
      {"a role that is not text", {{"attributes", {{"AXRole", 7}, {"AXSubrole", "x"}}}}, false},
  };
  forEachLoaded(cases, [](const Case& c, const platform::AXElement& element) {
    EXPECT_EQ(secure(element), c.secure);
  });
}

TEST(AXReadersTest, ActionsAreTheFriendlyNamesOfTheOffersInNameOrder) {
  const std::vector<platform::AXElement> elements = loadChildren(
      Json::array({{{"actions", {"AXShowMenu", "AXPress", "AXRaise", "AXCancel", "axpress"}}},
                   {{"actions", Json::array()}},
                   {{"actions", {"AXPress"}}, {"errors", {{"AXActionNames", -25204}}}},
                   {{"id", "gone"}}}));
  EXPECT_EQ(supportedAXActions(elements[0], kActionNames),
            (std::vector<std::string>{"cancel", "press", "showMenu"}));
  EXPECT_TRUE(supportedAXActions(elements[1], kActionNames).empty());
  EXPECT_TRUE(supportedAXActions(elements[2], kActionNames).empty());  // the application fails
  platform::sim::World::shared().execute({{"op", "closeWindow"}, {"id", 77}});
  EXPECT_TRUE(supportedAXActions(elements[3], kActionNames).empty());  // the element is gone
}

TEST(AXReadersTest, FramesMustBeAPointAndASizeWithinSaneBounds) {
  struct Case {
    const char* name;
    Json element;
    std::optional<Rect> rect;
  } cases[] = {
      {"a frame",
       {{"frame", {{"x", -5.5}, {"y", 7}, {"width", 10}, {"height", 0.5}}}},
       Rect{-5.5, 7, 10, 0.5}},
      {"at the limits",
       {{"frame", {{"x", -100000}, {"y", 100000}, {"width", 100000}, {"height", 1}}}},
       Rect{-100000, 100000, 100000, 1}},
      {"too far left",
       {{"frame", {{"x", -100000.5}, {"y", 0}, {"width", 1}, {"height", 1}}}},
       std::nullopt},
      {"too tall",
       {{"frame", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 100001}}}},
       std::nullopt},
      {"no width", {{"frame", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 1}}}}, std::nullopt},
      {"a negative height",
       {{"frame", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", -1}}}},
       std::nullopt},
      {"no frame", Json::object(), std::nullopt},
      {"a position that is not a point",
       {{"frame", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}},
        {"attributes", {{"AXPosition", {{"width", 1}, {"height", 1}}}}}},
       std::nullopt},
      {"a size that cannot be read",
       {{"frame", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}},
        {"errors", {{"AXSize", -25205}}}},
       std::nullopt},
  };
  forEachLoaded(cases, [](const Case& c, const platform::AXElement& element) {
    EXPECT_EQ(axRect(element), c.rect);
  });
}

}  // namespace
}  // namespace drevon
