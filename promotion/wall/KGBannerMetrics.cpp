/*
 * Turns a per-device design into banner sizes for a given container. currentMetrics picks a preset
 * by idiom and long screen side. The constructor scales the preset's size for the container's
 * orientation, shrinks it to fit the height and the carousel's width, and scales the space under
 * the carousel with the free height.
 */
#include "promotion/wall/KGBannerMetrics.h"

#include "platform/kit/DeviceProfile.h"

#include <algorithm>
#include <cmath>

namespace {

/// The nearest whole number, halves away from zero, in single precision.
double kgWhole(double value) {
    return std::round(static_cast<float>(value));
}

KGPrimaryBannerMetrics kgPreset(gfx::Size portrait, gfx::Size landscape, double bottomPortrait,
                                double bottomLandscape, gfx::Size containerPortrait) {
    KGPrimaryBannerMetrics metrics;
    metrics.size[0] = portrait;
    metrics.size[1] = landscape;
    metrics.bottomSpace[0] = bottomPortrait;
    metrics.bottomSpace[1] = bottomLandscape;
    metrics.designatedContainerSize[0] = containerPortrait;
    // The landscape container is the portrait one turned, so only the portrait size is stored per
    // preset.
    metrics.designatedContainerSize[1] = {containerPortrait.height, containerPortrait.width};
    return metrics;
}

} // namespace

KGPrimaryBannerMetrics KGPrimaryBannerMetrics::ipadMetrics() {
    return kgPreset({350, 618}, {350, 618}, 187, 50, {768, 1024});
}
KGPrimaryBannerMetrics KGPrimaryBannerMetrics::iphone4Metrics() {
    return kgPreset({192, 341}, {125, 221}, 50, 24, {320, 480});
}
KGPrimaryBannerMetrics KGPrimaryBannerMetrics::iphone5Metrics() {
    return kgPreset({192, 341}, {125, 221}, 89, 24, {320, 568});
}
KGPrimaryBannerMetrics KGPrimaryBannerMetrics::iphone6Metrics() {
    return kgPreset({225, 400}, {146, 260}, 110, 33, {375, 667});
}
KGPrimaryBannerMetrics KGPrimaryBannerMetrics::iphone6PlusMetrics() {
    return kgPreset({260, 462}, {163, 288}, 114, 36, {414, 736});
}

KGPrimaryBannerMetrics KGPrimaryBannerMetrics::currentMetrics() {
    const auto profile = kit::DeviceProfile::active();
    if (profile.idiom == kit::UserInterfaceIdiom::Pad) {
        return ipadMetrics();
    }
    // The long screen side is used whatever the current orientation.
    const double height = std::max(profile.screenSize.width, profile.screenSize.height);
    if (height < 568) {
        return iphone4Metrics();
    }
    if (height < 667) {
        return iphone5Metrics();
    }
    if (height < 736) {
        return iphone6Metrics();
    }
    return iphone6PlusMetrics();
}

KGBannerMetrics KGBannerMetrics::currentMetricsAdaptedForContainerSize(gfx::Size containerSize) {
    return KGBannerMetrics(KGPrimaryBannerMetrics::currentMetrics(), containerSize);
}

KGBannerMetrics::KGBannerMetrics(const KGPrimaryBannerMetrics& primary, gfx::Size containerSize)
    : m_primary(primary), m_containerSize(containerSize) {
    const double width = containerSize.width;
    const double height = containerSize.height;
    const int orientation = width > height ? 1 : 0;
    // Landscape scales by container width, portrait by container height. For example, the iphone6
    // preset in a 375 by 667 portrait container gives scale 1 and a 225 by 400 banner.
    const double scale = orientation == 1 ? width / primary.designatedContainerSize[1].width
                                          : height / primary.designatedContainerSize[0].height;
    const auto designed = primary.size[orientation];
    double w = kgWhole(scale * designed.width);
    double h = kgWhole(scale * designed.height);
    const double heightFactor = static_cast<double>(1.2f);
    // The container must be at least 1.2 banner heights tall; otherwise both sides shrink by the
    // same ratio. A 400-high banner needs 480, which fits within 667, so nothing changes.
    if (height < h * heightFactor) {
        const double ratio = height / (h * heightFactor);
        w = kgWhole(ratio * w);
        h = kgWhole(ratio * h);
    }
    // Three neighbouring banners at the spacing need (0.075 * 2 + 1.2) * w = 1.35 w. A 225-wide
    // banner needs 303.75, which is under 375, so nothing changes. A narrower container shrinks
    // both sides.
    const double widthLimit = ((bannersSpacing() - 1) * 2 + heightFactor) * w;
    if (width < widthLimit) {
        const double ratio = width / widthLimit;
        const double newWidth = kgWhole(w * ratio);
        h = kgWhole(ratio * h);
        w = newWidth;
    }
    m_bannerSize = {w, h};
    // The designed bottom space is taken as a share of the designed free height and applied to the
    // actual free height. For iphone6, 110 / (667 - 400) of 667 - 400 gives 110.
    const double designedFree =
        primary.designatedContainerSize[orientation].height - designed.height;
    // A preset whose banner fills its container gives no bottom space instead of dividing by zero.
    const double ratio = designedFree != 0 ? primary.bottomSpace[orientation] / designedFree : 0;
    m_bottomSpace = kgWhole(ratio * (height - h));
}
