#pragma once

#include <string>

// The error value every expected failure of a command carries up to the final "error" line: a
// camelCase code and an English sentence for people.
//
// Thread-safety: a plain value.

namespace vocalen {

struct HelperError {
  std::string code;
  std::string message;
};

}  // namespace vocalen
