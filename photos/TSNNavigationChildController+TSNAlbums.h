#pragma once

// The animated switches between the photo roll and the album list, which replace each other in
// the same level of the root container. On phones the two screens slide sideways with their bar
// titles crossing; on the pad the roll's visible thumbnails fly between the album's tile and
// their places in the grid. Throughout, the new screen is a child of the old one; at the end the
// container puts the new screen into the old one's slot. Main thread.

#include <memory>

#include "platform/gfx/Geometry.h"

class TSNNavigationChildController;
class TSNSelectAlbumsViewController;
class TSNSelectImageViewController;

/// animationControllerAlbums:toRoll: the album list gives way to a roll.
void tsn_animationControllerAlbumsToRoll(TSNNavigationChildController& container,
                                         const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
                                         const std::shared_ptr<TSNSelectImageViewController>& roll);
/// animationController:to: the roll gives way to the album list.
void tsn_animationControllerTo(TSNNavigationChildController& container,
                               const std::shared_ptr<TSNSelectImageViewController>& roll,
                               const std::shared_ptr<TSNSelectAlbumsViewController>& albums);

void tsn_iphoneAnimationControllerAlbumsToRoll(
    TSNNavigationChildController& container,
    const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
    const std::shared_ptr<TSNSelectImageViewController>& roll);
void tsn_iphoneAnimationControllerTo(TSNNavigationChildController& container,
                                     const std::shared_ptr<TSNSelectImageViewController>& roll,
                                     const std::shared_ptr<TSNSelectAlbumsViewController>& albums);
void tsn_ipadAnimationControllerAlbumsToRoll(
    TSNNavigationChildController& container,
    const std::shared_ptr<TSNSelectAlbumsViewController>& albums,
    const std::shared_ptr<TSNSelectImageViewController>& roll);
void tsn_ipadAnimationControllerTo(TSNNavigationChildController& container,
                                   const std::shared_ptr<TSNSelectImageViewController>& roll,
                                   const std::shared_ptr<TSNSelectAlbumsViewController>& albums);

/// The k-th frame of the stack drawn by an album tile S: S, then inset by 2, then by 4 for
/// every later k.
gfx::Rect tsn_stackFrame(const gfx::Rect& tile, std::size_t k);
