#pragma once

// The user defaults the outside services keep their values in (the track ID, the recognised
// campaign, the affiliate templates): the standard defaults, unless a test installed its own.

#include "platform/base/UserDefaults.h"

#include <memory>

namespace analytics {

base::UserDefaults& serviceDefaults();
/// Installs `defaults` (nullptr: the standard defaults again).
void setServiceDefaultsForTesting(std::shared_ptr<base::UserDefaults> defaults);

} // namespace analytics
