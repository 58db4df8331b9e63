// Request lines per second through drevon's framing, validation, dispatch and reply writing,
// beside nlohmann's own parse and dump of the same line. The work item runs inline, so the
// figures are the request path without the queue hand-over; replies go to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/line_framer.h"
#include "drevon/service/request_processing.h"
#include "drevon/service/request_work.h"
#include "drevon/service/service.h"
#include "platform/platform.h"

namespace {

const std::string kStatusLine =
    "{\"id\":\"req-1\",\"threadId\":\"desktop:chat\",\"request\":{\"method\":\"status\"}}\n";
const std::string kRefusedLine =
    "{\"id\":\"req-2\",\"threadId\":\"desktop:chat\",\"request\":{\"method\":\"session.list\"}}\n";

drevon::Service& service() {
  // Kept for the life of the process, as main keeps it.
  static const auto* const instance = new std::shared_ptr<drevon::Service>(drevon::Service::create(
      drevon::Service::Options{.outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC)}));
  return **instance;
}

void drevonLines(benchmark::State& state, const std::string& line) {
  drevon::Service& drevon = service();
  common::LineFramer framer(drevon::Service::kMaxLineBytes,
                            {.line =
                                 [&drevon](std::string_view text) {
                                   if (auto context = drevon::acceptRequest(drevon, text)) {
                                     drevon::runRequestWork(drevon, *context);
                                   }
                                 },
                             .overflow = [] {}});
  for (auto _ : state) framer.feed(line);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void nlohmannLines(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(line);
    std::string text = value.dump();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void BM_DrevonStatusLine(benchmark::State& state) { drevonLines(state, kStatusLine); }
void BM_NlohmannStatusLine(benchmark::State& state) { nlohmannLines(state, kStatusLine); }
void BM_DrevonRefusedLine(benchmark::State& state) { drevonLines(state, kRefusedLine); }
void BM_NlohmannRefusedLine(benchmark::State& state) { nlohmannLines(state, kRefusedLine); }

BENCHMARK(BM_DrevonStatusLine);
BENCHMARK(BM_NlohmannStatusLine);
BENCHMARK(BM_DrevonRefusedLine);
BENCHMARK(BM_NlohmannRefusedLine);

}  // namespace
