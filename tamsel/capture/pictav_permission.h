#pragma once

#include <optional>
#include <set>
#include <string_view>

// The privacy permissions Tamsel checks and requests, and the answer of a check.

namespace tamsel {

enum class PictavPermission { accessibility, inputMonitoring, screenRecording };

using PictavPermissionSet = std::set<PictavPermission>;

// The permission whose raw value is exactly the text (case-sensitive), if any.
std::optional<PictavPermission> pictavPermissionFromRawValue(std::string_view text);
std::string_view rawValue(PictavPermission permission);

// One optional answer per permission: absent when the permission was not asked about.
struct PictavPermissionState {
  std::optional<bool> accessibility;
  std::optional<bool> inputMonitoring;
  std::optional<bool> screenRecording;
};

}  // namespace tamsel
