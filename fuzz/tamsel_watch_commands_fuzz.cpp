// Arbitrary bytes as watch mode's standard input: every line the framing keeps gives exactly one
// event, a delivered command that says what the line says or an "invalid_request" error, in the
// order of the lines. One listener reads one pipe for the whole run; each input is followed by
// a listing that no input can name, and is done once that listing is delivered (the reading
// thread handles lines in order).

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "common/write_all.h"
#include "fuzz/captured_output.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "tamsel/capture/command_lines.h"
#include "tamsel/capture/external_trigger_listener.h"
#include "tamsel/capture/ndjson_emitter.h"

namespace {

// What the listener delivered: the command and its values, one string each.
struct Deliveries {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;

  void add(std::string call) {
    std::lock_guard guard(lock);
    calls.push_back(std::move(call));
    changed.notify_all();
  }
};

Deliveries* deliveries = nullptr;
fuzz::CapturedOutput* output = nullptr;
tamsel::ExternalTriggerListener* listener = nullptr;
int input = -1;
std::string endId;

// Whether the line spells the delivered call: the keyword, then the values, separated by spaces.
bool spells(const std::string& line, const std::string& call) {
  if (call == "trigger") return line == "trigger";
  const std::vector<std::string> values = fuzz::split(call, '\n');
  std::string_view rest = line;
  if (!rest.starts_with(values[0] + " ")) return false;
  rest.remove_prefix(values[0].size());
  while (rest.starts_with(" ")) rest.remove_prefix(1);
  if (values[0] == "list-windows") return values.size() == 2 && rest == values[1];
  if (values.size() != 3 || !rest.starts_with(values[1] + " ")) return false;
  rest.remove_prefix(values[1].size() + 1);
  // A sign, then digits; a minus sign only before zero.
  const bool negative = rest.starts_with("-");
  if (negative || rest.starts_with("+")) rest.remove_prefix(1);
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return false;
  std::uint64_t windowID = 0;
  const char* end = rest.data() + rest.size();
  const auto read = std::from_chars(rest.data(), end, windowID);
  if (read.ec != std::errc() || read.ptr != end || (negative && windowID != 0)) return false;
  return std::to_string(windowID) == values[2];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  platform::initialize();
  deliveries = new Deliveries;
  output = new fuzz::CapturedOutput;
  endId = "end-of-input-" + std::to_string(std::random_device()());
  int pipeFds[2];
  fuzz::require(::pipe2(pipeFds, O_CLOEXEC) == 0, "a pipe for the input");
  input = pipeFds[1];
  // Never destroyed: the reading thread uses them until the process ends.
  auto* queue = new platform::Queue("com.kiv.fuzz.delivery");
  auto* emitter = new tamsel::NDJSONEmitter(output->fd(), output->fd());
  listener = new tamsel::ExternalTriggerListener(
      *emitter, false, [] { deliveries->add("trigger"); },
      [](const std::string& requestId) { deliveries->add("list-windows\n" + requestId); },
      [](const std::string& requestId, std::uint32_t windowID) {
        deliveries->add("capture-window\n" + requestId + "\n" + std::to_string(windowID));
      },
      pipeFds[0], queue);
  listener->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::text(data, size));
  // The lines as the framing gives them, the input's last one ended by the line feed before the
  // listing.
  std::vector<std::string> lines;
  tamsel::CommandLineFramer framer([&](const std::string& line) { lines.push_back(line); });
  framer.consume(bytes + "\n");
  for (const std::string& line : lines) {
    fuzz::require(!line.empty() && line.find('\n') == std::string::npos &&
                      common::isValidUtf8(line) && common::trimmedWhiteSpace(line) == line,
                  "a framed line is UTF-8 without a line feed or white space at its ends");
  }

  const std::string end = "list-windows\n" + endId;
  fuzz::require(common::writeAll(input, bytes + "\nlist-windows " + endId + "\n") == 0,
                "the input is written");
  std::vector<std::string> calls;
  {
    std::unique_lock guard(deliveries->lock);
    deliveries->changed.wait(
        guard, [&] { return !deliveries->calls.empty() && deliveries->calls.back() == end; });
    calls.swap(deliveries->calls);
  }
  calls.pop_back();

  std::vector<common::Json> errors;
  for (const std::string& line : fuzz::split(output->take(), '\n')) {
    std::optional<common::Json> event = common::parseJsonDocument(line);
    fuzz::require(event && (*event)["type"] == "error" && (*event)["code"] == "invalid_request",
                  "every event written is an invalid request");
    errors.push_back(std::move(*event));
  }

  // Each line, in order, is the next call when it spells it, and an error otherwise.
  std::size_t call = 0;
  std::size_t error = 0;
  for (const std::string& line : lines) {
    if (call < calls.size() && spells(line, calls[call])) {
      ++call;
      continue;
    }
    fuzz::require(error < errors.size(), "a line that is not a command is an error");
    ++error;
  }
  fuzz::require(call == calls.size() && error == errors.size(),
                "each line gives exactly one event");
  return 0;
}
