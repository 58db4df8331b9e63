#pragma once

#include "tamsel/capture/pictav_permission.h"

// The three privacy permissions as the system reports them now, and the request that prompts
// for the denied ones.
//
// Thread-safety: main thread only (a request may show the system's prompts).

namespace tamsel {

// Each selected permission queried without any prompt, in the order Accessibility, Input
// Monitoring, Screen Recording; an unselected one is absent and not queried.
PictavPermissionState preflightPictavPermissions(const PictavPermissionSet& selection);

// Queries, prompts for each selected permission that is denied (Accessibility, then Screen
// Recording, then Input Monitoring) and answers a second query taken as soon as the prompts
// return: a grant made after that is not in it.
PictavPermissionState requestPictavPermissions(const PictavPermissionSet& selection);

}  // namespace tamsel
