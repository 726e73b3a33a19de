#pragma once

// Embedding a child controller whose view fills a view of the parent, edge to edge, by layout
// constraints.

#include "platform/kit/ViewController.h"

#include <memory>

/// qdl_addChildController, then pins the child's view to `view` with "H:|-(0)-[contrView]-(0)-|"
/// and "V:|-(0)-[contrView]-(0)-|", the constraints added to `view`. A TSNLayoutViewController
/// child keeps the two lists in its hConstraintsArr and vConstraintsArr. Nothing for a null
/// child.
void tsn_autoLayoutAddChildController(kit::ViewController& self,
                                      const std::shared_ptr<kit::ViewController>& child,
                                      const std::shared_ptr<kit::View>& view);

/// Adds `child` with its view's edges equal to `self`'s view's edges.
void tsn_addChildViewController(kit::ViewController& self,
                                const std::shared_ptr<kit::ViewController>& child);
