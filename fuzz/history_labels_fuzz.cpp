// Arbitrary labels and window titles through the history's privacy rules, one per line (they
// come from the accessibility tree as UTF-8, so the bytes are repaired first): a credential
// label is found wherever it stands among the labels and whatever its capitals, a label too
// long to inspect counts as one, and a title with a private-window word is refused.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_security.h"
#include "drevon/history/history_unicode.h"
#include "fuzz/fuzz_check.h"

namespace {

// Spellings of credential fields that the label rule must find in a lowercased label.
constexpr std::string_view kCredentialWords[] = {
    "password",        "passwd",      "passcode",     "secret",       "token",     "authorization",
    "apikey",          "api key",     "privatekey",   "username",     "user.name", "loginname",
    "recovery phrase", "seed phrase", "access_token", "refresh-token"};

constexpr std::size_t kMaxLabels = 16;

bool containsWord(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> labels;
  for (const std::string& piece : fuzz::split(fuzz::text(data, size), '\n')) {
    if (labels.size() == kMaxLabels) break;
    labels.push_back(common::repairedUtf8(piece));
  }

  bool anyCredential = false;
  for (const std::string& label : labels) {
    const bool credential = drevon::HistorySecurity::credentialLabel({label});
    anyCredential = anyCredential || credential;
    const bool tooLong = common::utf16Length(label) > drevon::HistorySecurity::kMaxInspectedUnits;
    const std::string lower = drevon::lowercased(label);
    if (tooLong || std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords),
                               [&](std::string_view word) { return containsWord(lower, word); })) {
      fuzz::require(credential, "a credential label is found");
    }
    // (Lowercasing can lengthen a text: "\u0130" becomes "i\u0307".)
    if (!tooLong && common::utf16Length(lower) <= drevon::HistorySecurity::kMaxInspectedUnits) {
      fuzz::require(drevon::HistorySecurity::credentialLabel({lower}) == credential,
                    "the credential rule does not depend on capitals");
    }

    const bool privateWord = std::any_of(
        drevon::kHistoryPrivateWindowWords.begin(), drevon::kHistoryPrivateWindowWords.end(),
        [&](std::string_view word) { return containsWord(lower, word); });
    fuzz::require(drevon::HistorySecurity::permitsWindowTitle(label) == (!tooLong && !privateWord),
                  "a title is permitted unless too long or private");
  }
  fuzz::require(drevon::HistorySecurity::credentialLabel(labels) == anyCredential,
                "the labels hold a credential label when one of them is one");

  // The labels as those of a text field and of a button whose description could not be read.
  const bool anyShown = std::any_of(labels.begin(), labels.end(),
                                    [](const std::string& l) { return !common::isBlank(l); });
  fuzz::require(drevon::HistorySecurity::permitsLabels("AXTextField", labels, true, true) ==
                    (!anyCredential && anyShown),
                "a text field without a description needs a label and no credential label");
  fuzz::require(
      drevon::HistorySecurity::permitsLabels("AXButton", labels, false, true) == !anyCredential,
      "an element is permitted unless a label is a credential label");
  fuzz::require(!drevon::HistorySecurity::permitsLabels("AXButton", labels, true, true),
                "a button without a description is refused");

  // The first two lines as role and subrole.
  if (labels.size() >= 2) {
    const bool safe = drevon::HistorySecurity::safe(labels[0], labels[1], false);
    const std::string role = drevon::lowercased(labels[0]);
    const std::string subrole = drevon::lowercased(labels[1]);
    const bool secretWord = containsWord(role, "secure") || containsWord(role, "password") ||
                            containsWord(subrole, "secure") || containsWord(subrole, "password");
    fuzz::require(
        safe == (drevon::historyRoleIn(drevon::kHistoryOrdinaryRoles, labels[0]) && !secretWord),
        "an ordinary role without a secret word is safe");
    fuzz::require(!drevon::HistorySecurity::safe(labels[0], labels[1], std::nullopt) &&
                      !drevon::HistorySecurity::safe(labels[0], std::nullopt, false),
                  "an element without its protection flag or subrole is not safe");
  }
  return 0;
}
