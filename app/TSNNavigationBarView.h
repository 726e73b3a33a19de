#pragma once

// The base of the screens' top bars: a plain view in the navigation-bar colour.

#include "platform/kit/View.h"

class TSNNavigationBarView : public kit::View {
public:
    explicit TSNNavigationBarView(const gfx::Rect& frame = {});
};
