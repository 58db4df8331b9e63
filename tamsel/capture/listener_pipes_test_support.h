#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tamsel/capture/ndjson_emitter.h"

// For the tests of a standard-input listener: a pipe it reads as its input, and an emitter that
// writes into another pipe the test reads back without blocking.

namespace tamsel::test_support {

class ListenerPipes {
 public:
  ListenerPipes() {
    EXPECT_EQ(::pipe(input_), 0);
    EXPECT_EQ(::pipe(output_), 0);
    EXPECT_EQ(::fcntl(output_[0], F_SETFL, O_NONBLOCK), 0);
    emitter_ = std::make_unique<NDJSONEmitter>(output_[1], output_[1]);
  }
  // The reading thread ends with the input; its own end stays open for it.
  ~ListenerPipes() {
    if (input_[1] >= 0) ::close(input_[1]);
    ::close(output_[1]);
  }
  ListenerPipes(const ListenerPipes&) = delete;
  ListenerPipes& operator=(const ListenerPipes&) = delete;

  int inputFd() const { return input_[0]; }
  NDJSONEmitter& emitter() { return *emitter_; }

  void write(const std::string& bytes) {
    ASSERT_EQ(::write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // End of input for the listener.
  void closeInput() {
    ::close(input_[1]);
    input_[1] = -1;
  }

  // The events written since the last call, each without its "capturedAt" (which must be text).
  std::vector<Json> events() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output_[0], buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
    std::vector<Json> found;
    for (std::size_t end; (end = text_.find('\n')) != std::string::npos; text_.erase(0, end + 1)) {
      Json event = Json::parse(text_.substr(0, end));
      if (event.contains("capturedAt")) {
        EXPECT_TRUE(event["capturedAt"].is_string()) << event;
        event.erase("capturedAt");
      }
      found.push_back(event);
    }
    return found;
  }

 private:
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::unique_ptr<NDJSONEmitter> emitter_;
  std::string text_;
};

}  // namespace tamsel::test_support
