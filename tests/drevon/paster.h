#pragma once

#include <optional>
#include <string>

#include "tests/drevon/native_agent.h"

// drevon with a session on Notes and the user's own clipboard on the pasteboard: what the paste
// tests drive.

namespace drevon_e2e {

inline const char* const kPlain = "public.utf8-plain-text";

// The user's clipboard: text with its HTML and an image, and an item of bytes that are not text.
// Four types: a try of the restore rebuilds four.
inline const Json kUserItems = Json::parse(R"([
  {"public.utf8-plain-text": "mine", "public.html": "<b>mine</b>",
   "public.png": {"base64": "iVBORw0K"}},
  {"com.example.note": {"base64": "AAEC/w=="}}])");

inline Json pasteDesktop(const Json& base = desktop()) {
  Json scenario = base;
  scenario["pasteboard"] = {{"items", kUserItems}};
  return scenario;
}

class Paster : public Agent {
 public:
  explicit Paster(const Json& scenario = pasteDesktop(), bool record = false)
      : Agent(scenario, record) {}

  // What Notes reads of the pasteboard on Command-V, and when.
  void reads(const Json& types, double delay = 0) {
    drevon.control(setCommand("/apps/4242/paste", {{"types", types}, {"delay", delay}}));
  }
  Json paste(const std::string& text, const std::string& format) {
    return Json{
        {"type", "paste"}, {"target", element("AXTextField")}, {"text", text}, {"format", format}};
  }
  // The reply, with the simulated clock moved on while the paste waits for its reader.
  std::string replyWhileAdvancing() {
    for (int step = 0; step < 60; ++step) {
      drevon.advance(0.1);
      if (std::optional<std::string> line = drevon.readLine(0.05)) {
        if (!line->starts_with("{\"event\":")) return *line;
        events.push_back(*line);
      }
    }
    return reply();
  }
  Json pasteboardItems() { return drevon.dump()["pasteboard"]["items"]; }
  // The restore's first call of the kind (the paste's own write, or its one read's data handed
  // over, comes before it) and the next ones up to count are refused.
  void refuseRestore(const char* call, int count) {
    drevon.hook(
        Json{{"call", call}, {"nth", 2}},
        Json::array({setCommand((std::string("/pasteboard/failNext/") + call).c_str(), count)}));
  }
};

}  // namespace drevon_e2e
