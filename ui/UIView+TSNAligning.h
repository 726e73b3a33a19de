#pragma once

// Lining up views with layout constraints: a vertical column of equal-height views in a new
// container, a row of equal-width views filling a view, and one view filling another.

#include "platform/kit/View.h"

#include <memory>
#include <vector>

/// A new plain view holding `views` top to bottom in order, each as wide as the container and
/// `viewHeight` high (the first view's height at priority 750, the others equal to it); the
/// container is as tall as the column and gets no position or width of its own: the caller
/// places it with constraints (container and views no longer translate their autoresizing
/// masks). Null for an empty list.
std::shared_ptr<kit::View>
tsn_viewWithVerticalAlignedViews(const std::vector<std::shared_ptr<kit::View>>& views,
                                 double viewHeight);

/// Adds `views` to `view` as a row of equal-width views from its left edge to its right edge,
/// each as high as `view` and centred on it vertically, then lays `view` out. A single view
/// fills the whole width. An empty list changes nothing.
void tsn_fillHorizontallyWithViews(kit::View& view,
                                   const std::vector<std::shared_ptr<kit::View>>& views);

/// Adds `view` to `container` and pins its four edges to the container's, so that it fills the
/// container and follows its size (the view no longer translates its autoresizing mask).
void tsn_addFillingView(kit::View& container, kit::View& view);
