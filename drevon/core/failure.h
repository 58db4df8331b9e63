#pragma once

#include <string>
#include <utility>

// The service's error value: a short kebab-case code and a fixed English sentence. Thrown by the
// methods and their helpers, caught only at the request boundary, where it becomes the reply's
// "error" object; anything else thrown there is answered as "internal".
//
// Thread-safety: a plain value.

namespace drevon {

struct Failure {
  std::string code;
  std::string message;
};

[[noreturn]] inline void fail(std::string code, std::string message) {
  throw Failure{std::move(code), std::move(message)};
}

}  // namespace drevon
