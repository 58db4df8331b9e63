#pragma once

#include <regex>
#include <string>

// drevon's reply lines with the values that differ from run to run (the ids it makes, the times
// it reads) masked, so that two runs of the same work compare.

namespace drevon_e2e {

inline const std::regex& uuidPattern() {
  static const std::regex* const pattern =
      new std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  return *pattern;
}

// The line with the values that differ from run to run replaced.
inline std::string masked(const std::string& line) {
  static const std::regex* const time =
      new std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
  return std::regex_replace(std::regex_replace(line, uuidPattern(), "<uuid>"), *time, "<time>");
}

}  // namespace drevon_e2e
