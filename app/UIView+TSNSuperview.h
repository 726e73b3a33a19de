#pragma once

// Finding where a view may draw beyond its ancestors' clipping.

#include "platform/kit/View.h"

#include <memory>

/// The receiver when it clips to its bounds, else its superview's answer; nullptr when no view up
/// the chain clips.
std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsYes(kit::View& self);

/// The first view that does not clip above the view tsn_firstSuperviewWithClipToBoundsYes finds
/// (what is added there is cut by none of the clipping views in between); the outermost view
/// when every view up from that one clips; the receiver when no view up the chain clips.
std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsNoOrSelf(kit::View& self);
