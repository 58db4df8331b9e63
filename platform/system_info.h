#pragma once

#include <string>

// The running system's version and the user's current locale, as the system reports them.
//
// Thread-safety: every function may be called from any thread.

namespace platform {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// The version of the running operating system.
OperatingSystemVersion operatingSystemVersion();

// True when the running system is the given version or later.
bool isOperatingSystemAtLeast(OperatingSystemVersion version);

// The human-readable version text the system gives, such as "Version 14.5 (Build 23F79)". Meant
// for people; never parse it.
std::string operatingSystemVersionString();

// A locale named by its identifier. Any text is an identifier: nothing is validated.
struct Locale {
  std::string identifier;  // as given, or as the system names its own locales ("en_US")

  // The identifier in BCP 47 form ("en-US"). Available on 13.0 and later only; REQUIRES:
  // isOperatingSystemAtLeast({13, 0, 0}).
  std::string bcp47Identifier() const;

  bool operator==(const Locale&) const = default;
};

// The user's current locale.
Locale currentLocale();

}  // namespace platform
