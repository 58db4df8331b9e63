#include "platform/panel.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/appkit/panel_state.h"
#include "platform/sim/appkit/text_metrics.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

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

const char* opName(DrawCommand::Op op) {
  switch (op) {
    case DrawCommand::Op::strokeOval:
      return "strokeOval";
    case DrawCommand::Op::fillPolygon:
      return "fillPolygon";
    case DrawCommand::Op::strokePolygon:
      return "strokePolygon";
  }
  return "fillPolygon";
}

const char* lineJoinName(LineJoin join) {
  switch (join) {
    case LineJoin::miter:
      return "miter";
    case LineJoin::round:
      return "round";
    case LineJoin::bevel:
      return "bevel";
  }
  return "miter";
}

Json drawingJson(const Drawing& drawing) {
  Json commands = Json::array();
  for (const DrawCommand& c : drawing) {
    Json command{{"op", opName(c.op)}};
    if (c.op == DrawCommand::Op::strokeOval) {
      command["rect"] = rectJson(c.rect);
    } else {
      Json points = Json::array();
      for (const ViewPoint& p : c.points) points.push_back(Json{{"x", p.x}, {"y", p.y}});
      command["points"] = points;
    }
    command["color"] = colorJson(c.color);
    if (c.op != DrawCommand::Op::fillPolygon) {
      command["lineWidth"] = c.lineWidth;
      if (c.op == DrawCommand::Op::strokePolygon) command["lineJoin"] = lineJoinName(c.lineJoin);
    }
    commands.push_back(command);
  }
  return commands;
}

const char* semanticName(SemanticColor color) {
  switch (color) {
    case SemanticColor::label:
      return "labelColor";
    case SemanticColor::secondaryLabel:
      return "secondaryLabelColor";
    case SemanticColor::tertiaryLabel:
      return "tertiaryLabelColor";
    case SemanticColor::separator:
      return "separatorColor";
    case SemanticColor::windowBackground:
      return "windowBackgroundColor";
    case SemanticColor::controlBackground:
      return "controlBackgroundColor";
    case SemanticColor::controlAccent:
      return "controlAccentColor";
  }
  return "labelColor";
}

const char* weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::semibold:
      return "semibold";
    case FontWeight::bold:
      return "bold";
  }
  return "regular";
}

// What a view shows besides its kind, frame and layer: only what was set.
void addStyleJson(const View& v, Json& view) {
  if (v.hidden) view["hidden"] = true;
  if (v.symbolName) view["symbol"] = *v.symbolName;
  if (v.tint) view["tint"] = semanticName(*v.tint);
  if (v.font) view["font"] = Json{{"size", v.font->size}, {"weight", weightName(v.font->weight)}};
  if (v.textColor) {
    if (const auto* semantic = std::get_if<SemanticColor>(&*v.textColor)) {
      view["textColor"] = semanticName(*semantic);
    } else {
      view["textColor"] = colorJson(std::get<Color>(*v.textColor));
    }
  }
  if (v.kind == View::Kind::button) {
    view["bordered"] = v.bordered;
    view["refusesFirstResponder"] = v.refusesFirstResponder;
  }
  if (v.accessibilityLabel) view["accessibilityLabel"] = *v.accessibilityLabel;
  if (v.mouse) {
    view["mouse"] = Json{{"acceptsFirstMouse", v.mouse->acceptsFirstMouse},
                         {"mouseDownCanMoveWindow", v.mouse->mouseDownCanMoveWindow},
                         {"claimsSubviewHits", v.mouse->claimsSubviewHits}};
  }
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
    case View::Kind::custom:
      return "custom";
  }
  return "view";
}

// What the system keeps of a custom view besides its value: its last drawing, by view path.
using Drawings = std::map<std::vector<std::size_t>, Drawing>;

Json viewJson(const View& v, const Drawings* drawings = nullptr,
              std::vector<std::size_t> path = {}) {
  Json view{{"kind", kindName(v.kind)}, {"frame", rectJson(v.frame)}};
  if (v.kind == View::Kind::text || v.kind == View::Kind::button) view["text"] = v.text;
  if (v.kind == View::Kind::text) {
    view["lineBreakMode"] = v.lineBreakMode;
    view["drawnText"] =
        sim::drawnLabelText(v.text, v.font.value_or(Font{}), v.frame.width, v.lineBreakMode);
  }
  if (v.toolTip) view["toolTip"] = *v.toolTip;
  if (v.imageWidth && v.imageHeight) {
    view["image"] = Json{{"width", *v.imageWidth}, {"height", *v.imageHeight}};
  }
  if (v.kind == View::Kind::image) view["imageScaling"] = v.imageScaling;
  if (v.kind == View::Kind::custom) {
    view["flipped"] = v.flipped;
    const auto drawn = drawings ? drawings->find(path) : Drawings::const_iterator{};
    view["drawing"] =
        drawings && drawn != drawings->end() ? drawingJson(drawn->second) : Json(nullptr);
  }
  if (v.layer) {
    view["layer"] = Json{
        {"backgroundColor",
         v.layer->backgroundColor ? colorJson(*v.layer->backgroundColor) : Json(nullptr)},
        {"cornerRadius", v.layer->cornerRadius},
        {"masksToBounds", v.layer->masksToBounds},
        {"borderColor", v.layer->borderColor ? colorJson(*v.layer->borderColor) : Json(nullptr)},
        {"borderWidth", v.layer->borderWidth},
        {"cornerCurve", v.layer->continuousCorners ? "continuous" : "circular"}};
  }
  addStyleJson(v, view);
  Json subviews = Json::array();
  for (std::size_t i = 0; i < v.subviews.size(); ++i) {
    path.push_back(i);
    subviews.push_back(viewJson(v.subviews[i], drawings, path));
    path.pop_back();
  }
  view["subviews"] = subviews;
  return view;
}

// The view at the path under root, or nullptr.
const View* viewAt(const View& root, const std::vector<std::size_t>& path) {
  const View* view = &root;
  for (std::size_t i : path) {
    if (i >= view->subviews.size()) return nullptr;
    view = &view->subviews[i];
  }
  return view;
}

// Every view under root, depth first, with its path.
void eachView(const View& root, std::vector<std::size_t>& path,
              const std::function<void(const View&, const std::vector<std::size_t>&)>& visit) {
  visit(root, path);
  for (std::size_t i = 0; i < root.subviews.size(); ++i) {
    path.push_back(i);
    eachView(root.subviews[i], path, visit);
    path.pop_back();
  }
}

// One display pass: every custom view of a visible panel draws, and its drawing is kept and
// recorded. The drawing runs with the world unlocked, as it may read the platform.
void display(std::uint64_t id) {
  std::vector<std::pair<std::vector<std::size_t>, std::function<Drawing()>>> views;
  World::shared().perform({"NSPanel.display", Json{{"panel", id}}, {}, {}, false},
                          [&](WorldState& s, Json&) {
                            auto it = s.panels.panels.find(id);
                            if (it == s.panels.panels.end()) return;
                            it->second.displayPending = false;
                            if (!it->second.visible) return;
                            std::vector<std::size_t> path;
                            eachView(it->second.contentView, path,
                                     [&](const View& v, const std::vector<std::size_t>& at) {
                                       if (v.kind == View::Kind::custom && v.draw) {
                                         views.emplace_back(at, v.draw);
                                       }
                                     });
                          });
  for (auto& entry : views) {
    const std::vector<std::size_t>& path = entry.first;
    Drawing drawing = entry.second();
    Json pathJson(path);
    World::shared().perform(
        {"NSView.draw",
         Json{{"panel", id}, {"view", pathJson}, {"commands", drawingJson(drawing)}}},
        [&](WorldState& s, Json&) {
          auto it = s.panels.panels.find(id);
          if (it == s.panels.panels.end()) return;
          const View* view = viewAt(it->second.contentView, path);
          if (view && view->kind == View::Kind::custom) it->second.drawings[path] = drawing;
        });
  }
}

// Queues a display pass unless one is queued already.
void requestDisplay(PanelRecord& p, std::uint64_t id) {
  if (p.displayPending) return;
  p.displayPending = true;
  mainQueue().async([id] { display(id); });
}

void collect(const View& v, Json& texts, Json& buttons) {
  if (v.hidden) return;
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

// What takes a panel down is teardown, which must not fail: without memory for its record entry
// (or the call's own) the change is still made, unrecorded. change must not throw.
template <class Change>
void takeDown(std::uint64_t id, const char* call, Change change) noexcept {
  try {
    World::shared().perform({call, Json{{"panel", id}}}, [&](WorldState& s, Json&) { change(s); });
  } catch (...) {
    World::shared().changeUnrecorded(change);
  }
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
  takeDown(id_, "NSPanel.close", [id = id_](WorldState& s) noexcept { s.panels.panels.erase(id); });
}

void Panel::setMovableByWindowBackground(bool movable) {
  onPanel(id_, "NSPanel.setMovableByWindowBackground", {{"movable", movable}}, false,
          [&](PanelRecord& p) { p.movableByWindowBackground = movable; });
}

void Panel::setTitle(const std::string& title) {
  onPanel(id_, "NSPanel.setTitle", {{"title", title}}, false,
          [&](PanelRecord& p) { p.title = title; });
}
void Panel::setFrame(DisplayRect frame) {
  onPanel(id_, "NSPanel.setFrame", {{"frame", rectJson(frame)}}, true,
          [&](PanelRecord& p) { p.frame = frame; });
}
void Panel::setFloatingPanel(bool floating) {
  onPanel(id_, "NSPanel.setFloatingPanel", {{"floating", floating}}, false, [&](PanelRecord& p) {
    p.floatingPanel = floating;
    p.level = floating ? windowlevel::kFloating : windowlevel::kNormal;
  });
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
  onPanel(id_, "NSPanel.setContentView", {{"view", viewJson(view)}}, true, [&](PanelRecord& p) {
    // A drawing stays with the custom view that is still at its place.
    std::erase_if(p.drawings, [&](const auto& entry) {
      const View* now = viewAt(view, entry.first);
      return now == nullptr || now->kind != View::Kind::custom;
    });
    p.contentView = std::move(view);
  });
}
void Panel::setFrameOrigin(double x, double y) {
  onPanel(id_, "NSPanel.setFrameOrigin", {{"x", x}, {"y", y}}, true, [&](PanelRecord& p) {
    p.frame.x = x;
    p.frame.y = y;
  });
}
void Panel::setDelegate(PanelDelegate delegate) {
  onPanel(id_, "NSPanel.setDelegate", {}, false,
          [&](PanelRecord& p) { p.delegate = std::move(delegate); });
}
void Panel::setReleasedWhenClosed(bool released) {
  onPanel(id_, "NSPanel.setReleasedWhenClosed", {{"released", released}}, false,
          [&](PanelRecord& p) { p.releasedWhenClosed = released; });
}
void Panel::setNeedsDisplay() {
  onPanel(id_, "NSView.setNeedsDisplay", {}, false,
          [id = id_](PanelRecord& p) { requestDisplay(p, id); });
}
void Panel::orderFrontRegardless() {
  onPanel(id_, "NSPanel.orderFrontRegardless", {}, true, [id = id_](PanelRecord& p) {
    p.visible = true;
    requestDisplay(p, id);
  });
}
void Panel::orderOut() noexcept {
  sim::requireMainThread("NSPanel.orderOut");
  takeDown(id_, "NSPanel.orderOut", [id = id_](WorldState& s) noexcept {
    const auto panel = s.panels.panels.find(id);
    if (panel != s.panels.panels.end()) panel->second.visible = false;
  });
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

Json viewJson(const View& view) { return platform::viewJson(view); }

namespace {

// The waits of other threads for the main thread, and whether the program is exiting.
struct MainThreadWaits {
  std::mutex mutex;
  std::condition_variable changed;
  bool exiting = false;
};

MainThreadWaits& mainThreadWaits() {
  static MainThreadWaits* const waits = new MainThreadWaits;  // used until the process ends
  return *waits;
}

}  // namespace

void runOnMainThread(const Block& block) {
  if (isMainThread()) {
    block();
    return;
  }
  struct Run {
    bool done = false;
    std::exception_ptr error;
  };
  auto run = std::make_shared<Run>();
  MainThreadWaits& waits = mainThreadWaits();
  mainQueue().async([run, block, &waits] {
    std::exception_ptr error;
    try {
      block();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(waits.mutex);
    run->done = true;
    run->error = error;
    waits.changed.notify_all();
  });
  std::unique_lock lock(waits.mutex);
  waits.changed.wait(lock, [&] { return run->done || waits.exiting; });
  if (run->error) std::rethrow_exception(run->error);
}

void releaseMainThreadWaits() {
  MainThreadWaits& waits = mainThreadWaits();
  std::lock_guard lock(waits.mutex);
  waits.exiting = true;
  waits.changed.notify_all();
}

Json panelsJson(const PanelTable& table) {
  Json panels = Json::array();
  for (const auto& [id, p] : table.panels) {
    Json texts = Json::array();
    Json buttons = Json::array();
    collect(p.contentView, texts, buttons);
    const Drawings& drawings = p.drawings;
    panels.push_back(Json{{"id", id},
                          {"visible", p.visible},
                          {"frame", rectJson(p.frame)},
                          {"level", p.level},
                          {"floatingPanel", p.floatingPanel},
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
                          {"releasedWhenClosed", p.releasedWhenClosed},
                          // Only a window with a title bar can take keyboard focus.
                          {"canBecomeKey", (p.styleMask & panelstyle::kTitled) != 0},
                          {"floatingPanel", p.floatingPanel},
                          {"movableByWindowBackground", p.movableByWindowBackground},
                          {"contentView", platform::viewJson(p.contentView, &drawings)}});
  }
  return panels;
}

void pressPanelButton(World& world, const std::string& title) {
  // Looked for first here, so that a press of nothing fails without waiting for the main thread,
  // and again there, where the click happens.
  const auto find = [&] {
    std::optional<std::pair<std::uint64_t, Block>> found;
    world.read([&](const WorldState& s) {
      for (const auto& entry : s.panels.panels) {
        if (!entry.second.visible) continue;
        const std::uint64_t id = entry.first;
        std::vector<std::size_t> path;
        eachView(entry.second.contentView, path,
                 [&](const View& v, const std::vector<std::size_t>&) {
                   if (!found && v.kind == View::Kind::button && v.text == title) {
                     found.emplace(id, v.action);
                   }
                 });
        if (found) return;
      }
    });
    if (!found) throw CommandError("press: no visible panel button \"" + title + "\"");
    return *found;
  };
  find();
  runOnMainThread([&] {
    const auto [panel, action] = find();
    world.perform({"NSButton.performClick", Json{{"panel", panel}, {"title", title}}},
                  [](WorldState&, Json&) {});
    if (action) action();
  });
}

void closePanelAsUser(World& world, std::uint64_t id) {
  const auto check = [&] {
    const std::string name = "closePanel: panel " + std::to_string(id);
    PanelDelegate delegate;
    world.read([&](const WorldState& s) {
      auto it = s.panels.panels.find(id);
      if (it == s.panels.panels.end())
        throw CommandError("closePanel: no panel " + std::to_string(id));
      const PanelRecord& p = it->second;
      const std::uint64_t closeButton = panelstyle::kTitled | panelstyle::kClosable;
      if ((p.styleMask & closeButton) != closeButton)
        throw CommandError(name + " has no close button");
      if (!p.visible) throw CommandError(name + " is not visible");
      delegate = p.delegate;
    });
    return delegate;
  };
  check();
  runOnMainThread([&] {
    const PanelDelegate delegate = check();
    const bool closes = !delegate.shouldClose || delegate.shouldClose();
    if (closes && delegate.willClose) delegate.willClose();
    world.perform({"NSPanel.performClose", Json{{"panel", id}}}, [&](WorldState& s, Json& args) {
      args["closed"] = closes;
      auto it = s.panels.panels.find(id);
      if (closes && it != s.panels.panels.end()) it->second.visible = false;
    });
  });
}

}  // namespace platform::sim
