/*
 * Paints each new top bar in the navigation-bar colour.
 */
#include "app/TSNNavigationBarView.h"

#include "ui/UIColor+TSNColors.h"

TSNNavigationBarView::TSNNavigationBarView(const gfx::Rect& frame) : kit::View(frame) {
    setBackgroundColor(tsn_defaultNavBarColor());
}
