#include "platform/sim/world/world_state.h"

namespace platform::sim {

namespace {

template <class List, class Match>
auto findIn(List& list, Match&& match) -> decltype(&list.front()) {
  for (auto& entry : list) {
    if (match(entry)) return &entry;
  }
  return nullptr;
}

}  // namespace

const App* WorldState::app(pid_t pid) const {
  return findIn(apps, [&](const App& a) { return a.pid == pid; });
}

App* WorldState::app(pid_t pid) {
  return findIn(apps, [&](const App& a) { return a.pid == pid; });
}

const Process* WorldState::process(pid_t pid) const {
  return findIn(processes, [&](const Process& p) { return p.pid == pid; });
}

Process* WorldState::process(pid_t pid) {
  return findIn(processes, [&](const Process& p) { return p.pid == pid; });
}

const Window* WorldState::window(std::uint32_t id) const {
  return findIn(windows, [&](const Window& w) { return w.id == id; });
}

std::optional<ElementPlace> WorldState::element(const std::string& id) const {
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (std::optional<NodeIndex> node = apps[i].ui->findId(id)) return ElementPlace{i, *node};
  }
  return std::nullopt;
}

AppSnapshot WorldState::snapshot(const App& a) const {
  const Process* p = process(a.pid);
  return AppSnapshot{a.pid,
                     a.bundleId,
                     a.name,
                     a.bundlePath,
                     p ? p->executable : std::nullopt,
                     a.activationPolicy,
                     a.terminated};
}

}  // namespace platform::sim
