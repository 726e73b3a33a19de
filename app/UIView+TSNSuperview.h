#pragma once

// Finding where a view may draw beyond its ancestors' clipping.

#include "platform/kit/View.h"

#include <memory>

/// The receiver when it clips to its bounds, else its superview's answer; nullptr when no view up
/// the chain clips.
std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsYes(kit::View& self);

/// The superview of the view tsn_firstSuperviewWithClipToBoundsYes finds; that view itself when it
/// has no superview; the receiver when no view up the chain clips.
std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsNoOrSelf(kit::View& self);
