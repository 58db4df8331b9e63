#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

// The work item of one accepted request: the age, epoch and shutdown checks, the method, and
// the one reply.
//
// Thread-safety: runs on the operation queue, or inline on the reader thread for "stop" and
// "activity.observe".

namespace drevon {

class Service;

struct WorkContext {
  std::string id;
  std::string threadId;
  std::string method;
  common::Json request;
  std::uint64_t epoch = 0;
  double receiptTime = 0;  // wall-clock date when the request was accepted
};

// Runs the request and writes its reply; never throws.
void runRequestWork(Service& service, const WorkContext& context);

}  // namespace drevon
