#include "platform/application.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/run_loop.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform {

Application& Application::shared() {
  static Application* const application = new Application;
  return *application;
}

void Application::setActivationPolicy(ActivationPolicy policy) {
  sim::requireMainThread("setActivationPolicy");
  policy_ = policy;
  sim::World::shared().perform(
      {"setActivationPolicy", sim::Json{{"policy", sim::policyName(policy)}}},
      [&](sim::WorldState& s, sim::Json&) { s.self.app.activationPolicy = policy; });
}

ActivationPolicy Application::activationPolicy() const {
  sim::requireMainThread("activationPolicy");
  // The workspace's entry for this program is the one truth; policy_ only follows it.
  return sim::World::shared().perform(
      {"activationPolicy", sim::Json::object(), getpid(), {}, false},
      [](sim::WorldState& s, sim::Json&) { return s.self.app.activationPolicy; });
}

void Application::run() {
  sim::requireMainThread("run");
  // Recorded: the application's event handling is what tells this loop from the plain one.
  sim::World::shared().perform({"run"}, [](sim::WorldState&, sim::Json&) {});
  for (;;) RunLoop::main().run();
}

void Application::terminate() {
  sim::requireMainThread("terminate");
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace platform
