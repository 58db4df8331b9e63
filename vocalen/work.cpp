#include "vocalen/work.h"

#include <new>

#include "platform/platform_error.h"
#include "vocalen/helper_error.h"
#include "vocalen/model_installation.h"
#include "vocalen/output.h"
#include "vocalen/status.h"
#include "vocalen/transcription.h"

namespace vocalen {

namespace {

// The parser guarantees the required options.
const std::string& option(const Invocation& invocation, const std::string& name) {
  return invocation.options.at(name);
}

}  // namespace

void runWork(const Invocation& invocation, const platform::CancellationToken& cancellation) {
  const std::string& command = invocation.command;
  if (command == "status") Output::finish(statusLine(option(invocation, "--locale")));
  if (command == "request-authorization") {
    requestAuthorization();
    const auto locale = invocation.options.find("--locale");
    Output::finish(statusLine(locale == invocation.options.end() ? "auto" : locale->second));
  }
  try {
    if (command == "install-assets") {
      installAssets(option(invocation, "--locale"), cancellation);
      Output::finish(common::Json{{"type", "result"}});
    }
    Output::finish(
        transcribe(option(invocation, "--input"), option(invocation, "--locale"), cancellation));
  } catch (const HelperError& error) {
    Output::fail(error.code, error.message);
  } catch (const platform::CancellationError&) {
    Output::fail("cancelled", "The request was cancelled.");
  } catch (const platform::PlatformError& error) {
    Output::fail("unavailable", error.localizedDescription());
  } catch (const std::bad_alloc&) {
    Output::failOutOfMemory();
  } catch (const std::exception& error) {
    Output::fail("unavailable", error.what());
  }
}

}  // namespace vocalen
