// The simulated desktop itself, on a 4000-element tree (ten windows of two groups of 200 buttons,
// none with a scenario id but the windows and groups): one attribute read, one ranged read of 200
// children, a set of one element key, a set outside the trees, closing a window of 400 elements,
// and the answer to a log of 10000 entries. Then the record's own cost per entry over a long run,
// with the heap it holds at the end.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/world/world.h"

namespace {

using platform::AXElement;
using platform::AXValue;
using platform::sim::CallLog;
using platform::sim::Json;
using platform::sim::MessageEntry;
using platform::sim::World;

constexpr int kWindows = 10;
constexpr int kGroups = 2;
constexpr int kButtons = 200;

Json windowElement(int number) {
  Json groups = Json::array();
  for (int g = 0; g < kGroups; ++g) {
    Json buttons = Json::array();
    for (int b = 0; b < kButtons; ++b) {
      buttons.push_back({{"role", "AXButton"},
                         {"title", "Button " + std::to_string(b)},
                         {"frame", {{"x", b}, {"y", g}, {"width", 20}, {"height", 20}}},
                         {"actions", {"AXPress"}}});
    }
    groups.push_back({{"id", "group-" + std::to_string(number) + "-" + std::to_string(g)},
                      {"role", "AXGroup"},
                      {"children", std::move(buttons)}});
  }
  return {{"id", "window-" + std::to_string(number)},
          {"role", "AXWindow"},
          {"title", "Window " + std::to_string(number)},
          {"windowNumber", number},
          {"children", std::move(groups)}};
}

Json windowEntry(int number) { return {{"id", number}, {"pid", 4242}}; }

void loadLargeTree() {
  Json windows = Json::array();
  Json entries = Json::array();
  for (int w = 1; w <= kWindows; ++w) {
    windows.push_back(windowElement(w));
    entries.push_back(windowEntry(w));
  }
  World::shared().load(
      {{"apps",
        {{{"pid", 4242}, {"ui", {{"role", "AXApplication"}, {"children", std::move(windows)}}}}}},
       {"windows", std::move(entries)}});
}

std::vector<AXElement> children(const AXElement& element, const char* attribute) {
  AXValue value;
  platform::copyAttributeValue(element, attribute, value);
  std::vector<AXElement> found;
  for (const AXValue& item : std::get<AXValue::Array>(value.value)) {
    found.push_back(std::get<AXElement>(item.value));
  }
  return found;
}

// The first group of the fifth window.
AXElement group() {
  const AXElement window =
      children(AXElement::application(4242), platform::kAXWindowsAttribute).at(4);
  return children(window, platform::kAXChildrenAttribute).at(0);
}

void execute(const Json& command) {
  if (World::shared().execute(command)["ok"] != true) std::abort();
}

// Every call adds to the record; a fixed count keeps it from growing without bound.
constexpr int kCalls = 100000;

void BM_AttributeRead(benchmark::State& state) {
  loadLargeTree();
  const AXElement button = children(group(), platform::kAXChildrenAttribute).at(150);
  for (auto _ : state) {
    AXValue value;
    benchmark::DoNotOptimize(
        platform::copyAttributeValue(button, platform::kAXTitleAttribute, value));
  }
}
BENCHMARK(BM_AttributeRead)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

void BM_RangedRead200Children(benchmark::State& state) {
  loadLargeTree();
  const AXElement container = group();
  for (auto _ : state) {
    std::vector<AXValue> values;
    platform::copyAttributeValues(container, platform::kAXChildrenAttribute, 0, 200, values);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_RangedRead200Children)->Iterations(kCalls / 10)->Unit(benchmark::kMicrosecond);

void BM_SetElementKey(benchmark::State& state) {
  loadLargeTree();
  const std::string path = "/apps/4242/ui/children/4/children/0/children/150/title";
  int n = 0;
  for (auto _ : state) execute({{"op", "set"}, {"path", path}, {"value", std::to_string(++n)}});
}
BENCHMARK(BM_SetElementKey)->Unit(benchmark::kMicrosecond);

void BM_SetOutsideTheTrees(benchmark::State& state) {
  loadLargeTree();
  int n = 0;
  for (auto _ : state) {
    execute({{"op", "set"}, {"path", "/windows/5/title"}, {"value", std::to_string(++n)}});
  }
}
BENCHMARK(BM_SetOutsideTheTrees)->Unit(benchmark::kMicrosecond);

void BM_CloseWindow(benchmark::State& state) {
  loadLargeTree();
  const Json element = windowElement(kWindows + 1);
  for (auto _ : state) {
    state.PauseTiming();
    execute({{"op", "set"}, {"path", "/windows/-"}, {"value", windowEntry(kWindows + 1)}});
    execute({{"op", "set"}, {"path", "/apps/4242/ui/children/-"}, {"value", element}});
    state.ResumeTiming();
    execute({{"op", "closeWindow"}, {"id", kWindows + 1}});
  }
}
BENCHMARK(BM_CloseWindow)->Unit(benchmark::kMicrosecond);

void BM_Log10000Entries(benchmark::State& state) {
  loadLargeTree();
  const AXElement container = group();
  const AXElement button = children(container, platform::kAXChildrenAttribute).at(7);
  const std::int64_t recorded =
      World::shared().execute({{"op", "log"}, {"since", 1 << 30}})["next"];  // no entries
  for (std::int64_t i = recorded; i < 10000; ++i) {
    AXValue value;
    platform::copyAttributeValue(i % 2 ? button : container, platform::kAXTitleAttribute, value);
  }
  for (auto _ : state) {
    const Json answer = World::shared().execute({{"op", "log"}, {"since", 0}});
    benchmark::DoNotOptimize(answer.dump());
  }
}
BENCHMARK(BM_Log10000Entries)->Unit(benchmark::kMillisecond);

// A million entries into a fresh record (a capture step of 192 elements makes some 19,000), at
// the default limit: per entry, the time and the heap the record holds at the end.
constexpr int kEntries = 1'000'000;

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small chunks and mapped ones
}

template <class Append>
void appendEntries(benchmark::State& state, Append append) {
  double heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto log = std::make_unique<CallLog>();
    const std::size_t before = heapInUse();
    state.ResumeTiming();
    for (int i = 0; i < kEntries; ++i) append(*log, i);
    state.PauseTiming();
    heap = static_cast<double>(heapInUse() - before);
    log.reset();
    state.ResumeTiming();
  }
  state.counters["per entry"] = benchmark::Counter(
      kEntries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["heap bytes per entry"] = heap / kEntries;
}

// What a capture step records most: one attribute read of an element named by its place.
void BM_RecordAttributeReads(benchmark::State& state) {
  static constexpr std::array<const char*, 6> kAttributes = {
      "AXRole", "AXSubrole", "AXTitle", "AXValue", "AXDescription", "AXRoleDescription"};
  std::vector<std::string> paths;
  for (int i = 0; i < 192; ++i) paths.push_back("/children/0/children/" + std::to_string(i));
  appendEntries(state, [&](CallLog& log, int i) {
    MessageEntry entry;
    entry.call = "copyAttributeValue";
    entry.pid = 4242;
    entry.naming = MessageEntry::Naming::path;
    entry.name = paths[static_cast<std::size_t>(i / 6 % 192)];
    entry.attribute = kAttributes[static_cast<std::size_t>(i % 6)];
    entry.error = 0;
    log.append(std::move(entry));
  });
}
BENCHMARK(BM_RecordAttributeReads)->Iterations(3)->Unit(benchmark::kMillisecond);

// A call recorded with fields of its own, as most of the other platform calls are.
void BM_RecordCallsWithFields(benchmark::State& state) {
  appendEntries(state, [](CallLog& log, int i) {
    log.append("processBsdInfo", Json{{"pid", 4242 + i % 8}});
  });
}
BENCHMARK(BM_RecordCallsWithFields)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
