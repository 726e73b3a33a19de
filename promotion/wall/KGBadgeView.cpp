#include "promotion/wall/KGBadgeView.h"

#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGKitegrid.h"

namespace {

gfx::Image kgBadgePicture() {
    if (const auto path = KGBundle::kgBundle().pathForResource("badge", "png")) {
        if (auto picture = gfx::decodeImageFile(*path)) {
            return *picture;
        }
    }
    constexpr double kSide = 20;
    gfx::ImageContext context(gfx::Size(kSide, kSide));
    auto& canvas = context.canvas();
    canvas.setFillColor(gfx::Color::fromRGBA8(255, 255, 255, 255));
    canvas.fillEllipse(gfx::Rect(1, 1, kSide - 2, kSide - 2));
    canvas.setFillColor(gfx::Color::fromRGBA8(230, 40, 40, 255));
    canvas.fillEllipse(gfx::Rect(3, 3, kSide - 6, kSide - 6));
    return context.takeImage();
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
