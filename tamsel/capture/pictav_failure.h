#pragma once

#include <string>
#include <utility>
#include <variant>

// Tamsel's error value: a lower_snake_case code and an English sentence for people. Thrown and
// caught as a value; it reaches the host only as an "error" event.

namespace tamsel {

struct PictavFailure {
  std::string code;
  std::string message;

  PictavFailure(std::string code, std::string message)
      : code(std::move(code)), message(std::move(message)) {}

  bool operator==(const PictavFailure&) const = default;
};

// The answer of an operation that reports its failure instead of throwing it.
template <class T>
using PictavResult = std::variant<T, PictavFailure>;

}  // namespace tamsel
