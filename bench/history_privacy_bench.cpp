// The interaction history's privacy rules, as a capture step applies them to every element: the
// cleaner on a 12-character label and on 1 KB of editor text (one pass each: nothing in them is
// redacted), the credential-label test of one element's labels, the structural safety test, the
// window-title test and the web host of an address.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "drevon/history/history_security.h"
#include "drevon/history/history_text.h"
#include "drevon/history/history_web_host.h"

namespace {

using drevon::HistorySecurity;
using drevon::HistoryText;
using drevon::HistoryWebHost;

// About 1 KB of prose as an editor's text area holds it: words, punctuation, numbers and line
// breaks, none of them a secret.
std::string kilobyteOfText() {
  const std::string sentence =
      "Meeting notes, 14 March: the release moves to the 21st; Dana reviews chapter 3 and sends "
      "comments by Friday.\n";
  std::string text;
  while (text.size() + sentence.size() <= 1024) text += sentence;
  text.append(1024 - text.size(), '.');
  return text;
}

void BM_CleanLabel(benchmark::State& state) {
  const std::string label = "Save changes";
  for (auto _ : state) {
    std::optional<std::string> cleaned = HistoryText::clean(label, HistoryText::kNameLimit);
    benchmark::DoNotOptimize(cleaned);
  }
}
BENCHMARK(BM_CleanLabel);

void BM_CleanKilobyte(benchmark::State& state) {
  const std::string text = kilobyteOfText();
  for (auto _ : state) {
    std::optional<std::string> cleaned = HistoryText::clean(text, HistoryText::kValueLimit);
    benchmark::DoNotOptimize(cleaned);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CleanKilobyte);

// The labels of a text field: its title, description and placeholder.
void BM_CredentialLabel(benchmark::State& state) {
  const std::vector<std::string> labels{"Subject", "The message's subject", "Add a subject"};
  for (auto _ : state) benchmark::DoNotOptimize(HistorySecurity::credentialLabel(labels));
}
BENCHMARK(BM_CredentialLabel);

void BM_Safe(benchmark::State& state) {
  const std::optional<std::string> role = "AXTextField";
  const std::optional<std::string> subrole = "AXUnknown";
  for (auto _ : state) benchmark::DoNotOptimize(HistorySecurity::safe(role, subrole, false));
}
BENCHMARK(BM_Safe);

void BM_PermitsWindowTitle(benchmark::State& state) {
  const std::optional<std::string> title = "Quarterly report.txt \xE2\x80\x94 Edited";
  for (auto _ : state) benchmark::DoNotOptimize(HistorySecurity::permitsWindowTitle(title));
}
BENCHMARK(BM_PermitsWindowTitle);

void BM_HostOfAddress(benchmark::State& state) {
  const std::string address = "https://Docs.Example.com:8443/team/notes?id=42#top";
  for (auto _ : state) {
    std::optional<std::string> host = HistoryWebHost::hostOfAddress(address);
    benchmark::DoNotOptimize(host);
  }
}
BENCHMARK(BM_HostOfAddress);

}  // namespace

BENCHMARK_MAIN();
