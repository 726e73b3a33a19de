#pragma once

// Embedding a child controller into a view of its parent, and taking it out again.

#include "platform/kit/ViewController.h"

#include <memory>

/// Adds `child` as a child controller of `self`, its view as a subview of `view` (of `self`'s
/// view when `view` is nullptr), then tells the child it moved. Nothing for a null child.
void qdl_addChildController(kit::ViewController& self,
                            const std::shared_ptr<kit::ViewController>& child,
                            const std::shared_ptr<kit::View>& view);

/// Takes `child` out of whatever parent it has: tells it that it will move to no parent, removes
/// its view from its superview and removes it from its parent. `self` plays no part. Nothing for
/// a null child.
void qdl_removeChildController(kit::ViewController& self,
                               const std::shared_ptr<kit::ViewController>& child);
