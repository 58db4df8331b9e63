#include "vocalen/command_line.h"

#include <limits>

#include "vocalen/helper_error.h"

namespace vocalen {

const std::map<std::string, CommandOptions>& commandOptions() {
  static const auto* const table = new std::map<std::string, CommandOptions>{
      {"status", {{"--locale"}, {}}},
      {"install-assets", {{"--locale"}, {}}},
      {"transcribe", {{"--input", "--locale"}, {"--timeout-ms"}}},
      {"request-authorization", {{}, {"--locale"}}},
  };
  return *table;
}

Invocation parseCommandLine(const std::vector<std::string>& arguments) {
  const auto& table = commandOptions();
  const auto entry = arguments.empty() ? table.end() : table.find(arguments[0]);
  if (entry == table.end()) {
    throw HelperError{"badInput",
                      "Unknown command. Use status, install-assets, transcribe or "
                      "request-authorization."};
  }
  Invocation invocation{entry->first, {}};
  const CommandOptions& allowed = entry->second;
  for (std::size_t index = 1; index < arguments.size(); index += 2) {
    const std::string& name = arguments[index];
    if (!allowed.required.contains(name) && !allowed.optional.contains(name)) {
      throw HelperError{"badInput", "Unknown argument for " + invocation.command + ": " + name};
    }
    if (index + 1 >= arguments.size() || arguments[index + 1].empty()) {
      throw HelperError{"badInput", name + " requires a value."};
    }
    invocation.options[name] = arguments[index + 1];
  }
  for (const std::string& name : allowed.required) {  // a std::set: ascending order
    if (!invocation.options.contains(name)) {
      throw HelperError{"badInput", invocation.command + " requires " + name + "."};
    }
  }
  return invocation;
}

std::optional<std::int64_t> parseDecimalInt64(const std::string& text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  if (at == text.size()) return std::nullopt;
  // Accumulated towards the sign so that the most negative value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace vocalen
