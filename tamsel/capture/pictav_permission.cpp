#include "tamsel/capture/pictav_permission.h"

namespace tamsel {

namespace {

constexpr std::pair<PictavPermission, std::string_view> kRawValues[] = {
    {PictavPermission::accessibility, "accessibility"},
    {PictavPermission::inputMonitoring, "inputMonitoring"},
    {PictavPermission::screenRecording, "screenRecording"},
};

}  // namespace

std::optional<PictavPermission> pictavPermissionFromRawValue(std::string_view text) {
  for (const auto& [permission, raw] : kRawValues) {
    if (raw == text) return permission;
  }
  return std::nullopt;
}

std::string_view rawValue(PictavPermission permission) {
  for (const auto& [candidate, raw] : kRawValues) {
    if (candidate == permission) return raw;
  }
  return {};
}

}  // namespace tamsel
