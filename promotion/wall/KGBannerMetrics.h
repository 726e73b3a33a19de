#pragma once

// Banner sizes for the carousel and for picking a banner picture by width. The wall carries one
// designed layout per device class (banner size, space under the carousel and the container the
// design was made for, each in portrait and landscape); `KGBannerMetrics` scales it to the
// container at hand. Values, any thread.

#include "platform/gfx/Geometry.h"

struct KGPrimaryBannerMetrics {
    /// Portrait, then landscape.
    gfx::Size size[2];
    double bottomSpace[2] = {0, 0};
    gfx::Size designatedContainerSize[2];

    static KGPrimaryBannerMetrics ipadMetrics();
    static KGPrimaryBannerMetrics iphone4Metrics();
    static KGPrimaryBannerMetrics iphone5Metrics();
    static KGPrimaryBannerMetrics iphone6Metrics();
    static KGPrimaryBannerMetrics iphone6PlusMetrics();
    /// The preset of the device: the pad's, else by the portrait screen height in points
    /// (below 568, 667, 736, else the largest phone).
    static KGPrimaryBannerMetrics currentMetrics();
};

class KGBannerMetrics {
public:
    KGBannerMetrics(const KGPrimaryBannerMetrics& primary, gfx::Size containerSize);
    static KGBannerMetrics currentMetricsAdaptedForContainerSize(gfx::Size containerSize);

    const KGPrimaryBannerMetrics& primaryMetrics() const { return m_primary; }
    gfx::Size containerSize() const { return m_containerSize; }
    gfx::Size bannerSize() const { return m_bannerSize; }
    double carouselBottomSpace() const { return m_bottomSpace; }
    /// Distance of neighbouring banner centres, in banner widths.
    static constexpr double bannersSpacing() { return 1.075; }

private:
    KGPrimaryBannerMetrics m_primary;
    gfx::Size m_containerSize;
    gfx::Size m_bannerSize;
    double m_bottomSpace = 0;
};
