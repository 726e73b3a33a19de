#pragma once

// The picture of the crop view while it is tilted: the screen copy drawn through the whole
// rotation chain in one step, straight into the device pixels, every frame.
//
// A tilted view cannot be drawn through the canvas's affine transform; drawn the general way it
// would be painted into a picture of its own and then resampled, on every frame the dial
// moves. This layer instead keeps the screen copy and its prefilter levels, and samples it
// through one homography (device pixel -> placeholder point -> image view point -> copy pixel)
// into the part of the device it covers. It sits in the placeholder, under the chain; its
// frame follows the chain's projected box, so that partial redraws see where it draws.

#include "platform/gfx/Image.h"
#include "platform/gfx/Transform3D.h"
#include "platform/imaging/HomographySampler.h"
#include "platform/kit/Layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TSNCropPhotoLayer : public kit::Layer {
public:
    static std::shared_ptr<TSNCropPhotoLayer> make();

    /// The picture the image view shows (upright), drawn centred at its point size in a chain
    /// rectangle of `chainSize` points, as the image view draws it.
    void setPicture(const gfx::Image& picture, gfx::Size chainSize);
    /// The map from the image view's points to this layer's superlayer; nothing: draw nothing
    /// (the image view draws the picture itself). A chain that takes a corner of the picture
    /// behind the eye draws nothing either.
    void setChain(const std::optional<gfx::Transform3D>& chain);
    const std::optional<gfx::Transform3D>& chain() const { return m_chain; }
    /// While the picture is in motion (the dial held), each frame samples it at half the device
    /// resolution per axis, from the one prefilter level nearest to each pixel's instead of
    /// blending two, and scales that up as it draws: a softer picture for a fraction of the
    /// work. When it stops, the picture is drawn again in full.
    void setMoving(bool moving);
    bool isMoving() const { return m_moving; }

    bool hasVectorContent(const kit::LayerProperties& presentation) const override;
    void drawVectorContent(gfx::Canvas& canvas,
                           const kit::LayerProperties& presentation) const override;

private:
    gfx::Image m_picture;
    std::optional<imaging::HomographySource> m_source;
    gfx::Size m_chainSize;
    std::optional<gfx::Transform3D> m_chain;
    bool m_drawable = false;
    bool m_moving = false;
    // The sampled pixels of the last frame, kept so that each frame does not allocate and clear
    // a new picture (the sampler writes every pixel).
    mutable std::vector<std::uint32_t> m_scratch;
};
