#pragma once

// Child controllers of the banner wall's screens: the wall holds its units, a unit its page, the
// banners page its carousel. Adding, removing and exchanging them follows kit's containment
// rule; three exchanges are animated (a 0.35 s cross-dissolve and 0.4 s slides in and out from
// the right over the larger side of the screen, the covered screen at scale 0.8 and alpha 0.4).
// Their completion is always called. Nothing happens for a null child: embedding or removing
// null changes nothing, and an exchange whose incoming controller is null leaves the old one in
// place (its completion is still called). Main thread.

#include "platform/gfx/Geometry.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>

using KGChildCompletion = std::function<void()>;

inline constexpr double kKGCrossDissolveDuration = 0.35;
inline constexpr double kKGSlideDuration = 0.4;

/// `child` becomes a child of `parent` with its view at `frame`, frontmost in parent's view.
void kgEmbedChildController(kit::ViewController& parent,
                            const std::shared_ptr<kit::ViewController>& child,
                            const gfx::Rect& frame);
/// `child` leaves its parent and its view its superview.
void kgRemoveChildController(const std::shared_ptr<kit::ViewController>& child);
/// `replacement` takes the place and frame of `old` (no animation).
void kgReplaceChildController(kit::ViewController& parent,
                              const std::shared_ptr<kit::ViewController>& old,
                              const std::shared_ptr<kit::ViewController>& replacement);
/// Cross-dissolves from `old` to `successor` (which takes old's frame); at the end `successor`
/// is parent's child and `old` is removed.
void fadeOutChildController(kit::ViewController& parent,
                            const std::shared_ptr<kit::ViewController>& old,
                            const std::shared_ptr<kit::ViewController>& successor,
                            KGChildCompletion completion);
/// `replacement` slides in from the right over `old`, which is removed at the end.
void kgPutViewController(kit::ViewController& parent,
                         const std::shared_ptr<kit::ViewController>& replacement,
                         const std::shared_ptr<kit::ViewController>& old,
                         KGChildCompletion completion);
/// `old` slides out to the right, uncovering `successor`; `old` is removed at the end.
void kgTakeOffChildController(kit::ViewController& parent,
                              const std::shared_ptr<kit::ViewController>& old,
                              const std::shared_ptr<kit::ViewController>& successor,
                              KGChildCompletion completion);
