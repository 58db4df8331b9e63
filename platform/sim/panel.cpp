#include "platform/panel.h"

#include <functional>

#include "platform/sim/main_thread_check.h"
#include "platform/sim/panel_state.h"
#include "platform/sim/world.h"

namespace platform {

namespace {

using sim::Json;
using sim::PanelRecord;
using sim::World;
using sim::WorldState;

Json rectJson(const DisplayRect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Json colorJson(const Color& c) {
  return Json{{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}};
}

const char* timingName(TimingFunction timing) {
  switch (timing) {
    case TimingFunction::linear:
      return "linear";
    case TimingFunction::easeIn:
      return "easeIn";
    case TimingFunction::easeOut:
      return "easeOut";
    case TimingFunction::easeInEaseOut:
      return "easeInEaseOut";
  }
  return "linear";
}

const char* kindName(View::Kind kind) {
  switch (kind) {
    case View::Kind::plain:
      return "view";
    case View::Kind::text:
      return "text";
    case View::Kind::button:
      return "button";
    case View::Kind::image:
      return "image";
  }
  return "view";
}

Json viewJson(const View& v) {
  Json view{{"kind", kindName(v.kind)}, {"frame", rectJson(v.frame)}};
  if (v.kind == View::Kind::text || v.kind == View::Kind::button) view["text"] = v.text;
  if (v.toolTip) view["toolTip"] = *v.toolTip;
  if (v.imageWidth && v.imageHeight) {
    view["image"] = Json{{"width", *v.imageWidth}, {"height", *v.imageHeight}};
  }
  if (v.layer) {
    view["layer"] =
        Json{{"backgroundColor",
              v.layer->backgroundColor ? colorJson(*v.layer->backgroundColor) : Json(nullptr)},
             {"cornerRadius", v.layer->cornerRadius},
             {"masksToBounds", v.layer->masksToBounds}};
  }
  Json subviews = Json::array();
  for (const View& sub : v.subviews) subviews.push_back(viewJson(sub));
  view["subviews"] = subviews;
  return view;
}

void collect(const View& v, Json& texts, Json& buttons) {
  if (v.kind == View::Kind::text) texts.push_back(v.text);
  if (v.kind == View::Kind::button) buttons.push_back(v.text);
  if (v.toolTip) texts.push_back(*v.toolTip);
  for (const View& sub : v.subviews) collect(sub, texts, buttons);
}

// One call on the panel: checked for the main thread, recorded when logged.
template <class Body>
auto onPanel(std::uint64_t id, const char* call, Json args, bool logged, Body&& body) {
  sim::requireMainThread(call);
  Json full{{"panel", id}};
  if (!args.is_null()) full.update(args);
  World::Call c{call, std::move(full)};
  c.logged = logged;
  return World::shared().perform(std::move(c),
                                 [&](WorldState& s, Json&) { return body(s.panels.panels[id]); });
}

}  // namespace

Panel::Panel(DisplayRect contentRect, std::uint64_t styleMask, bool deferred) : id_(0) {
  sim::requireMainThread("NSPanel.init");
  World::shared().perform(
      {"NSPanel.init", Json{{"frame", rectJson(contentRect)}, {"styleMask", styleMask}}},
      [&](WorldState& s, Json& args) {
        id_ = s.panels.nextId++;
        PanelRecord record;
        record.frame = contentRect;
        record.styleMask = styleMask;
        record.deferred = deferred;
        s.panels.panels[id_] = record;
        args["panel"] = id_;
      });
}

Panel::~Panel() {
  sim::requireMainThread("NSPanel.close");
  World::shared().perform({"NSPanel.close", Json{{"panel", id_}}},
                          [&](WorldState& s, Json&) { s.panels.panels.erase(id_); });
}

void Panel::setTitle(const std::string& title) {
  onPanel(id_, "NSPanel.setTitle", {{"title", title}}, false,
          [&](PanelRecord& p) { p.title = title; });
}
void Panel::setFrame(DisplayRect frame) {
  onPanel(id_, "NSPanel.setFrame", {{"frame", rectJson(frame)}}, true,
          [&](PanelRecord& p) { p.frame = frame; });
}
DisplayRect Panel::frame() const {
  return onPanel(id_, "NSPanel.frame", {}, false, [](PanelRecord& p) { return p.frame; });
}
void Panel::setLevel(int level) {
  onPanel(id_, "NSPanel.setLevel", {{"level", level}}, false,
          [&](PanelRecord& p) { p.level = level; });
}
void Panel::setCollectionBehavior(std::uint64_t behavior) {
  onPanel(id_, "NSPanel.setCollectionBehavior", {{"behavior", behavior}}, false,
          [&](PanelRecord& p) { p.collectionBehavior = behavior; });
}
void Panel::setBackgroundColor(Color color) {
  onPanel(id_, "NSPanel.setBackgroundColor", {{"color", colorJson(color)}}, false,
          [&](PanelRecord& p) { p.backgroundColor = color; });
}
void Panel::setOpaque(bool opaque) {
  onPanel(id_, "NSPanel.setOpaque", {{"opaque", opaque}}, false,
          [&](PanelRecord& p) { p.opaque = opaque; });
}
void Panel::setHasShadow(bool shadow) {
  onPanel(id_, "NSPanel.setHasShadow", {{"shadow", shadow}}, false,
          [&](PanelRecord& p) { p.hasShadow = shadow; });
}
void Panel::setHidesOnDeactivate(bool hides) {
  onPanel(id_, "NSPanel.setHidesOnDeactivate", {{"hides", hides}}, false,
          [&](PanelRecord& p) { p.hidesOnDeactivate = hides; });
}
void Panel::setIgnoresMouseEvents(bool ignores) {
  onPanel(id_, "NSPanel.setIgnoresMouseEvents", {{"ignores", ignores}}, false,
          [&](PanelRecord& p) { p.ignoresMouseEvents = ignores; });
}
void Panel::setSharingType(SharingType type) {
  onPanel(id_, "NSPanel.setSharingType", {{"sharingType", static_cast<int>(type)}}, false,
          [&](PanelRecord& p) { p.sharingType = type; });
}
void Panel::setAlphaValue(double alpha) {
  onPanel(id_, "NSPanel.setAlphaValue", {{"alpha", alpha}}, false,
          [&](PanelRecord& p) { p.alpha = alpha; });
}
double Panel::alphaValue() const {
  return onPanel(id_, "NSPanel.alphaValue", {}, false, [](PanelRecord& p) { return p.alpha; });
}
void Panel::setContentView(View view) {
  onPanel(id_, "NSPanel.setContentView", {{"view", viewJson(view)}}, true,
          [&](PanelRecord& p) { p.contentView = std::move(view); });
}
void Panel::orderFrontRegardless() {
  onPanel(id_, "NSPanel.orderFrontRegardless", {}, true, [](PanelRecord& p) { p.visible = true; });
}
void Panel::orderOut() {
  onPanel(id_, "NSPanel.orderOut", {}, true, [](PanelRecord& p) { p.visible = false; });
}
bool Panel::isVisible() const {
  return onPanel(id_, "NSPanel.isVisible", {}, false, [](PanelRecord& p) { return p.visible; });
}

void Panel::animateAlphaValue(double alpha, AnimationGroup group, Block completion) {
  onPanel(id_, "NSAnimationContext.runAnimationGroup",
          {{"property", "alphaValue"},
           {"to", alpha},
           {"duration", group.duration},
           {"timing", timingName(group.timing)}},
          true, [](PanelRecord&) {});
  // The animation reaches its value when it ends; the completion follows it.
  mainQueue().after(group.duration, [id = id_, alpha, completion = std::move(completion)] {
    World::Call end{"NSAnimationContext.completed", Json{{"panel", id}, {"alpha", alpha}}};
    World::shared().perform(std::move(end), [&](WorldState& s, Json&) {
      auto it = s.panels.panels.find(id);
      if (it != s.panels.panels.end()) it->second.alpha = alpha;
    });
    if (completion) completion();
  });
}

bool accessibilityDisplayShouldReduceMotion() {
  sim::requireMainThread("accessibilityDisplayShouldReduceMotion");
  return World::shared().perform({"accessibilityDisplayShouldReduceMotion", Json::object()},
                                 [](WorldState& s, Json& args) {
                                   args["reduceMotion"] = s.system.reduceMotion;
                                   return s.system.reduceMotion;
                                 });
}

}  // namespace platform

namespace platform::sim {

Json panelsJson(const PanelTable& table) {
  Json panels = Json::array();
  for (const auto& [id, p] : table.panels) {
    Json texts = Json::array();
    Json buttons = Json::array();
    collect(p.contentView, texts, buttons);
    panels.push_back(Json{{"id", id},
                          {"visible", p.visible},
                          {"frame", rectJson(p.frame)},
                          {"level", p.level},
                          {"texts", texts},
                          {"buttons", buttons},
                          {"title", p.title},
                          {"styleMask", p.styleMask},
                          {"collectionBehavior", p.collectionBehavior},
                          {"alpha", p.alpha},
                          {"opaque", p.opaque},
                          {"hasShadow", p.hasShadow},
                          {"hidesOnDeactivate", p.hidesOnDeactivate},
                          {"ignoresMouseEvents", p.ignoresMouseEvents},
                          {"sharingType", static_cast<int>(p.sharingType)},
                          {"backgroundColor", colorJson(p.backgroundColor)},
                          {"contentView", viewJson(p.contentView)}});
  }
  return panels;
}

}  // namespace platform::sim
