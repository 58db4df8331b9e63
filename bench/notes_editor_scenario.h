#pragma once

#include <string>

#include "common/json.h"
#include "tests/drevon/notes_scenario.h"

// The editor window the history benchmarks observe: Notes in front with its window 77 of that
// many elements, the window included (192 is the most one capture step walks). Its children are
// text fields (title, value) and static texts (value) in turn, the first field focused.

namespace bench {

using common::Json;

constexpr int kNotes = 4242;
constexpr int kWindow = 77;

inline Json frame(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

inline Json notesEditorScenario(int elements) {
  Json children = Json::array();
  for (int i = 1; i < elements; ++i) {
    const double y = 60 + 4 * i;
    if (i % 2 == 1) {
      children.push_back({{"id", "field" + std::to_string(i)},
                          {"role", "AXTextField"},
                          {"subrole", "AXStandardField"},
                          {"title", "Field " + std::to_string(i)},
                          {"value", "text of field " + std::to_string(i)},
                          {"frame", frame(140, y, 600, 4)},
                          {"settable", {"AXValue"}}});
    } else {
      children.push_back({{"id", "label" + std::to_string(i)},
                          {"role", "AXStaticText"},
                          {"value", "Label " + std::to_string(i)},
                          {"frame", frame(760, y, 200, 4)}});
    }
  }
  const Json window{
      {"id", "todo"},        {"role", "AXWindow"},      {"subrole", "AXStandardWindow"},
      {"title", "Todo"},     {"windowNumber", kWindow}, {"frame", frame(100, 50, 1000, 800)},
      {"children", children}};
  const std::string focused = elements > 1 ? "field1" : "todo";
  return Json{{"apps", {drevon_e2e::notesApp(window, focused)}},
              {"windows",
               {{{"id", kWindow},
                 {"pid", kNotes},
                 {"title", "Todo"},
                 {"bounds", frame(100, 50, 1000, 800)}}}},
              {"foreground", {{"pid", kNotes}, {"keyFocusPid", kNotes}}}};
}

}  // namespace bench
