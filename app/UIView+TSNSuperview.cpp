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
    // Clipping views often sit in each other (the canvas in the photo view): the superview of
    // the first one may clip too, and would cut what is added to it.
    std::shared_ptr<kit::View> view = clipping;
    for (auto super = view->superview(); super; super = view->superview()) {
        if (!super->clipsToBounds()) {
            return super;
        }
        view = super;
    }
    // Clipping views up to the top of the tree: drawing inside the outermost beats drawing
    // nowhere.
    return view;
}
