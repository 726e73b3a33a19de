#pragma once

// The banner wall's new-content badge, which the application puts on its menu's More icon: the
// wall bundle's "badge" picture (a red dot drawn in code when the bundle has none), hidden
// whenever the badge bulletin says the badge is not active. It follows
// "KGBadgeRefreshNotification" on the wall's centre. Main thread.

#include "platform/base/Disposable.h"
#include "platform/kit/ImageView.h"

#include <memory>

class KGBadgeView : public kit::ImageView {
public:
    /// A badge in a square of `side` points at the origin.
    static std::shared_ptr<KGBadgeView> make(double side);

    KGBadgeView();

    /// Shows or hides the badge by the bulletin's answer.
    void refreshBadge();

private:
    base::ScopedDisposable m_observation;
};
