#include "platform/system_info.h"

#include <unicode/uloc.h>

#include <cstdio>

#include "platform/sim/world/world.h"

namespace platform {

namespace {

OperatingSystemVersion parseVersion(const std::string& text) {
  OperatingSystemVersion v;
  std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch);
  return v;
}

}  // namespace

OperatingSystemVersion operatingSystemVersion() {
  return sim::World::shared().read(
      [](const sim::WorldState& s) { return parseVersion(s.system.osVersion); });
}

bool isOperatingSystemAtLeast(OperatingSystemVersion wanted) {
  const OperatingSystemVersion v = operatingSystemVersion();
  if (v.major != wanted.major) return v.major > wanted.major;
  if (v.minor != wanted.minor) return v.minor > wanted.minor;
  return v.patch >= wanted.patch;
}

std::string operatingSystemVersionString() {
  return sim::World::shared().read(
      [](const sim::WorldState& s) { return "Version " + s.system.osVersion; });
}

std::string Locale::bcp47Identifier() const {
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      uloc_toLanguageTag(identifier.c_str(), tag, sizeof tag - 1, /*strict=*/false, &status);
  if (U_FAILURE(status) || length <= 0) {
    std::string plain = identifier;
    for (char& c : plain) c = c == '_' ? '-' : c;
    return plain;
  }
  return std::string(tag, static_cast<std::size_t>(length));
}

Locale currentLocale() {
  return sim::World::shared().read(
      [](const sim::WorldState& s) { return Locale{s.system.locale}; });
}

}  // namespace platform
