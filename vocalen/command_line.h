#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The command line: one command and its options, each option name followed by its value.
//
// Thread-safety: pure functions over a constant table.

namespace vocalen {

struct CommandOptions {
  std::set<std::string> required;
  std::set<std::string> optional;
};

// The command table: command name -> the options it requires and allows.
const std::map<std::string, CommandOptions>& commandOptions();

struct Invocation {
  std::string command;
  std::map<std::string, std::string> options;
};

// The arguments after the program name. Throws HelperError "badInput" for an unknown command, an
// option the command does not take, an option without a value and a missing required option.
Invocation parseCommandLine(const std::vector<std::string>& arguments);

// A plain decimal number (optional sign, ASCII digits, nothing else) that fits in 64 bits.
std::optional<std::int64_t> parseDecimalInt64(const std::string& text);

}  // namespace vocalen
