#include "app/UIView+TSNSuperview.h"

std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsYes(kit::View& self) {
    for (std::shared_ptr<kit::View> view = self.sharedView(); view; view = view->superview()) {
        if (view->clipsToBounds()) {
            return view;
        }
    }
    return nullptr;
}

std::shared_ptr<kit::View> tsn_firstSuperviewWithClipToBoundsNoOrSelf(kit::View& self) {
    const auto clipping = tsn_firstSuperviewWithClipToBoundsYes(self);
    if (!clipping) {
        return self.sharedView();
    }
    // A clipping view at the top of its tree: drawing inside it beats drawing nowhere.
    const auto super = clipping->superview();
    return super ? super : clipping;
}
