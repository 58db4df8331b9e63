// The computer-use service: requests on standard input, replies and events on standard output.

#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <system_error>

#include "common/memory_reserve.h"
#include "drevon/service/request_reader.h"
#include "drevon/service/service.h"
#include "drevon/service/session_table.h"
#include "platform/application.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/signal_source.h"

int main() {
  // Before the desktop's first record line: a write past the file-size limit then fails with
  // EFBIG, as on a full disk, instead of ending the process with a line half written.
  std::signal(SIGXFSZ, SIG_IGN);
  common::prepareAllocatorForLimits();
  // The state lives until the application terminates the process.
  std::shared_ptr<drevon::Service> service;
  try {
    platform::initialize();
    service = drevon::Service::create(drevon::Service::Options{
        .outputFd = 1, .experimentalInput = drevon::Service::experimentalInputFromEnvironment()});
  } catch (const std::system_error& error) {
    // Too few threads to serve at all: said once, before any request is read.
    std::fprintf(stderr, "drevon: %s\n", error.what());
    platform::exitImmediately(1);
  }

  // SIGTERM, SIGINT and SIGHUP (the host's terminal or session gone) stay blocked rather than
  // ignored: an ignored signal would never reach the signal sources. Each ends the process as
  // shutdown does, so that a borrowed clipboard is given back first; SIGINT or SIGHUP that drevon
  // was started with ignored stays ignored, and its source never fires.
  std::signal(SIGPIPE, SIG_IGN);
  platform::Queue& signalQueue = platform::globalQueue(platform::QualityOfService::standard);
  auto watch = [&signalQueue, service](int signal) {
    auto* source =
        new platform::SignalSource(signal, signalQueue, [service] { service->shutdown(); });
    source->resume();
    return source;
  };
  // Held here, where main's frame lasts as long as the process, as the state is.
  [[maybe_unused]] const std::array<platform::SignalSource*, 3> signalSources{
      watch(SIGTERM), watch(SIGINT), watch(SIGHUP)};

  platform::Application& app = platform::Application::shared();
  app.setActivationPolicy(platform::ActivationPolicy::accessory);

  service->presentation.setStopCallback([service](const std::shared_ptr<drevon::Session>& session) {
    drevon::humanStopped(*service, session);
  });

  platform::globalQueue(platform::QualityOfService::userInitiated).async([service] {
    drevon::RequestReader reader(*service);
    reader.run(0);
  });

  app.run();
}
