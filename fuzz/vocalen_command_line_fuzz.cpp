// Arbitrary arguments (separated by NUL bytes, as the system hands them over, and repaired to
// UTF-8 as the program repairs them) through vocalen's command line. A refusal is one "badInput"
// error that can be written as one line (so the process ends with status 1 after exactly one
// line); an accepted command has every option it requires, only options it takes, each with
// the last value given. Every argument read as a decimal number agrees with the standard
// library's reading.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "vocalen/command_line.h"
#include "vocalen/helper_error.h"

namespace {

constexpr std::size_t kMaxArguments = 16;

std::optional<std::int64_t> standardDecimal(std::string_view text) {
  // from_chars takes a minus sign but not a plus sign.
  if (text.starts_with("+")) {
    text.remove_prefix(1);
    if (text.starts_with("-")) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  vocalen::commandOptions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  for (const std::string& piece : fuzz::split(fuzz::text(data, size), '\0')) {
    arguments.push_back(common::repairedUtf8(piece));
  }
  if (arguments.size() > kMaxArguments) return 0;

  for (const std::string& argument : arguments) {
    fuzz::require(vocalen::parseDecimalInt64(argument) == standardDecimal(argument),
                  "a decimal number reads as the standard library reads it");
  }

  try {
    const vocalen::Invocation invocation = vocalen::parseCommandLine(arguments);
    const auto entry = vocalen::commandOptions().find(invocation.command);
    fuzz::require(entry != vocalen::commandOptions().end() && arguments[0] == invocation.command,
                  "the command is the first argument and a known one");
    fuzz::require(arguments.size() % 2 == 1, "every option has its value");
    std::map<std::string, std::string> given;
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2)
      given[arguments[i]] = arguments[i + 1];
    fuzz::require(invocation.options == given, "each option has the last value given");
    for (const auto& [name, value] : invocation.options) {
      fuzz::require(!value.empty(), "no option is empty");
      fuzz::require(entry->second.required.contains(name) || entry->second.optional.contains(name),
                    "only options the command takes");
    }
    for (const std::string& name : entry->second.required) {
      fuzz::require(invocation.options.contains(name), "every required option is there");
    }
  } catch (const vocalen::HelperError& error) {
    fuzz::require(error.code == "badInput" && !error.message.empty(),
                  "a refused command line is bad input with a message");
    const std::optional<std::string> line = common::writeJson(
        common::Json{{"type", "error"}, {"code", error.code}, {"message", error.message}},
        common::kVocalenStyle);
    fuzz::require(line && line->find('\n') == std::string::npos,
                  "the refusal is written as one line");
  }
  return 0;
}
