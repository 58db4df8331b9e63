// Arbitrary addresses through the history's web-host rule (an accessibility value, UTF-8, so the
// bytes are repaired first): a host comes only from an http or https address, lowercased, made
// of letters, digits and hyphens in dot-separated labels, at most 253 units; it is the host as
// the address wrote it; and an address made of that host gives it again, and a domain entry of
// it matches it and its subdomains.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"
#include "drevon/history/history_settings.h"
#include "drevon/history/history_unicode.h"
#include "drevon/history/history_web_host.h"
#include "fuzz/fuzz_check.h"

namespace {

// Dot-separated labels of [a-z0-9-], none empty.
bool isHostName(const std::string& host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = 0;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address = common::repairedUtf8(fuzz::text(data, size));
  const std::optional<std::string> host = drevon::HistoryWebHost::hostOfAddress(address);
  if (!host) return 0;

  fuzz::require(common::utf16Length(address) <= 8192, "a long address gives no host");
  const std::string lower = drevon::lowercased(address);
  fuzz::require(lower.starts_with("http://") || lower.starts_with("https://"),
                "a host comes from an http or https address");
  fuzz::require(isHostName(*host) && host->size() <= 253, "a host is a lowercased host name");
  fuzz::require(lower.find(*host) != std::string::npos, "the host is the one the address names");

  fuzz::require(drevon::HistoryWebHost::hostOfAddress("https://" + *host + "/") == *host,
                "the address of a host gives it again");
  fuzz::require(drevon::HistoryWebHost::hostOfAddress("HTTP://" + *host + ".:8080/x?y#z") == *host,
                "capitals, a trailing dot, a port, a path, a query and a fragment change nothing");
  fuzz::require(drevon::HistorySettings::domainMatches(*host, *host) &&
                    drevon::HistorySettings::domainMatches(*host, *host + ".") &&
                    drevon::HistorySettings::domainMatches("www." + *host, *host) &&
                    !drevon::HistorySettings::domainMatches("x" + *host, *host),
                "a domain entry matches its host and the subdomains, not a longer name");
  return 0;
}
