#include "drevon/service/request_work.h"

#include <new>
#include <string>
#include <system_error>

#include "drevon/core/failure.h"
#include "drevon/service/dispatcher.h"
#include "drevon/service/service.h"
#include "platform/clock.h"

namespace drevon {
namespace {

// Methods whose queued work a thread stop or shutdown cancels.
bool stoppedWithThread(const std::string& method) {
  return method.starts_with("session.") || method == "activity.capture";
}

}  // namespace

void runRequestWork(Service& service, const WorkContext& context) {
  try {
    if (platform::wallClockNow() - context.receiptTime >= Service::kMaxQueueAgeSeconds) {
      fail("timeout", "Native request expired in the operation queue");
    }
    if (stoppedWithThread(context.method) &&
        service.ownerWorkStopped(context.threadId, context.epoch)) {
      fail("cancelled", "Thread computer work was stopped");
    }
    MethodResult result = handle(service, context.request, context.threadId, context.epoch);
    if (result.writtenText.empty()) {
      service.output.reply(context.id, context.method, result.value);
    } else {
      service.output.replyWritten(context.id, context.method, result.writtenText);
    }
  } catch (const Failure& failure) {
    service.output.replyFailure(context.id, context.method, failure);
  } catch (const std::system_error& error) {
    // A thread or a descriptor the system would not give: said, as the host cannot tell it
    // from a fault otherwise.
    service.output.replyFailure(
        context.id, context.method,
        Failure{"internal", std::string("Native operation failed: ") + error.what()});
  } catch (const std::bad_alloc&) {
    service.output.replyFailure(context.id, context.method,
                                Failure{"internal", "Native operation failed: out of memory"});
  } catch (...) {
    service.output.replyFailure(context.id, context.method,
                                Failure{"internal", "Native operation failed"});
  }
}

}  // namespace drevon
