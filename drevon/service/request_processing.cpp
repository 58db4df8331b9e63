#include "drevon/service/request_processing.h"

#include <mutex>
#include <string>
#include <utility>

#include "common/json.h"
#include "drevon/core/failure.h"
#include "drevon/core/validators.h"
#include "drevon/service/service.h"
#include "platform/clock.h"

namespace drevon {
namespace {

bool createsOwnerEpoch(const std::string& method) {
  return method == "session.open" || method == "activity.capture";
}

bool runsInline(const std::string& method) {
  return method == "stop" || method == "activity.observe";
}

bool isEnvelope(const common::Json& object) {
  return object.size() == 3 && object.contains("id") && object.contains("threadId") &&
         object.contains("request");
}

}  // namespace

std::optional<WorkContext> acceptRequest(Service& service, std::string_view line) {
  std::string replyId = "invalid";
  std::string replyMethod = "status";
  // The refusals found here are answered without a throw, which would cost more than the rest
  // of a refused line; the readers of the envelope's fields still throw theirs.
  const auto refuse = [&](const char* code, const char* message) {
    service.output.replyFailure(replyId, replyMethod, Failure{code, message});
    return std::nullopt;
  };
  try {
    std::optional<common::Json> document = common::parseJsonDocument(line);
    if (!document) return refuse("invalid-request", "Malformed JSON frame");
    if (!document->is_object()) return refuse("invalid-request", "Expected a JSON object");
    if (!isEnvelope(*document)) return refuse("invalid-request", "Missing or unknown fields");

    WorkContext context;
    context.id = string(*document, "id");
    replyId = context.id;
    context.threadId = string(*document, "threadId");
    dictionary(*document, "request");
    context.request = std::move((*document)["request"]);
    context.method = string(context.request, "method");
    if (!service.validMethods.contains(context.method)) {
      return refuse("invalid-request", "Unknown method");
    }
    replyMethod = context.method;

    {
      std::unique_lock<std::mutex> lock(service.sessionsLock);
      if (createsOwnerEpoch(context.method) && !service.ownerEpochs.contains(context.threadId)) {
        if (service.ownerEpochs.size() >= Service::kMaxOwnerEpochs) {
          lock.unlock();
          fail("unsupported", "Thread scope capacity reached; restart the helper");
        }
        service.ownerEpochs.emplace(context.threadId, 0);
      }
      context.epoch = service.epochLocked(context.threadId);
    }
    context.receiptTime = platform::wallClockNow();
    return context;
  } catch (const Failure& failure) {
    service.output.replyFailure(replyId, replyMethod, failure);
  } catch (...) {
    service.output.replyFailure(replyId, replyMethod,
                                Failure{"invalid-request", "Malformed JSON frame"});
  }
  return std::nullopt;
}

void process(Service& service, std::string_view line) {
  std::optional<WorkContext> context = acceptRequest(service, line);
  if (!context) return;
  if (runsInline(context->method)) {
    runRequestWork(service, *context);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(service.pendingLock);
    if (service.pendingRequests >= Service::kMaxPendingRequests) {
      lock.unlock();
      service.output.replyFailure(context->id, context->method,
                                  Failure{"timeout", "Native operation queue is full"});
      return;
    }
    ++service.pendingRequests;
  }
  service.work.async([&service, context = std::move(*context)] {
    runRequestWork(service, context);
    std::lock_guard<std::mutex> lock(service.pendingLock);
    --service.pendingRequests;
  });
}

}  // namespace drevon
