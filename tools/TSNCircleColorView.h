#pragma once

// A round colour swatch: a ring of `thickness` inside `radius` (a full disc when they are
// equal), an optional icon centred over it, and an optional tap block.

#include "platform/kit/ImageView.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>

class TSNCircleColorView : public kit::View {
public:
    static constexpr double kIconFadeDuration = 0.25;

    static std::shared_ptr<TSNCircleColorView> make();

    TSNCircleColorView();

    const gfx::Color& color() const { return m_color; }
    void setColor(const gfx::Color& color);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double thickness() const { return m_thickness; }
    void setThickness(double thickness);

    const gfx::Image& icon() const { return m_icon; }
    /// Fades the icon view in (with an icon) or out over 0.25 s; the picture changes at the end.
    void setIcon(const gfx::Image& icon);
    const std::shared_ptr<kit::ImageView>& iconView() const { return m_iconView; }

    bool hasTapBlock() const { return static_cast<bool>(m_tapBlock); }
    /// A tap runs the block; no block, no tap recognizer.
    void setTapBlock(std::function<void()> block);

    void layoutSubviews() override;

private:
    void setup();
    void rebuildRing();

    gfx::Color m_color = gfx::Color::white();
    double m_radius = 18;
    double m_thickness = 18;
    gfx::Image m_icon;
    std::function<void()> m_tapBlock;
    std::shared_ptr<kit::ShapeLayer> m_ring;
    std::shared_ptr<kit::ImageView> m_iconView;
    std::shared_ptr<kit::TapGestureRecognizer> m_tap;
};
