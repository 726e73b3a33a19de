/*
 * Shows or hides a badge picture according to the bulletin's answer. make sizes the badge and
 * applies the state once. Its observer holds the badge only weakly, so the subscription never
 * keeps the badge alive. The constructor loads the bundle picture and makes the view ignore
 * touches.
 */
#include "promotion/wall/KGBadgeView.h"

#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGKitegrid.h"

namespace {

gfx::Image kgBadgePicture() {
    return KGBundle::kgBundle().image("badge");
}

} // namespace

std::shared_ptr<KGBadgeView> KGBadgeView::make(double side) {
    auto badge = std::make_shared<KGBadgeView>();
    badge->setFrame(gfx::Rect(0, 0, side, side));
    badge->m_observation = kgKitegridCenter().observe(
        KGBadgeRefreshNotification, nullptr,
        [weak = std::weak_ptr<KGBadgeView>(badge)](const base::Notification&) {
            if (const auto self = weak.lock()) {
                self->refreshBadge();
            }
        });
    badge->refreshBadge();
    return badge;
}

KGBadgeView::KGBadgeView() : kit::ImageView(kgBadgePicture()) {
    setUserInteractionEnabled(false);
    setContentMode(kit::ContentMode::ScaleAspectFit);
}

void KGBadgeView::refreshBadge() {
    setHidden(!KGBadgeBulletin::instance().isBadgeActive());
}
