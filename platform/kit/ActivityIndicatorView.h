#pragma once

// A spinning wheel that shows work in progress (the stand-in for UIActivityIndicatorView):
// twelve spokes fading around the circle, turned once a second by a layer animation on the
// shared clock while animating.
//
// Styles: WhiteLarge (37 points, white), White (20 points, white) and Gray (20 points, grey);
// a colour set with setColor replaces the style's. With hidesWhenStopped (the default) the
// view is hidden while stopped and shown by startAnimating. The spokes turn on a sublayer, so
// the view's own transform stays the caller's. The turning pauses while the view is in no
// window (so an indicator kept off screen costs no frames) and resumes when it is back.

#include "platform/kit/View.h"

#include <memory>
#include <optional>

namespace kit {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    static constexpr double kLargeSize = 37;
    static constexpr double kSmallSize = 20;
    static constexpr double kTurnDuration = 1;
    static constexpr int kSpokes = 12;
    /// The key of the turning animation on the spokes layer.
    static constexpr const char* kSpinKey = "spin";

    static std::shared_ptr<ActivityIndicatorView>
    make(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return m_style; }
    /// Also resizes the view to the style's size (keeping its centre).
    void setStyle(ActivityIndicatorStyle style);
    /// The spokes' colour (the style's unless set).
    gfx::Color color() const;
    void setColor(std::optional<gfx::Color> color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    /// The layer that carries the spokes and turns.
    const std::shared_ptr<Layer>& spokesLayer() const { return m_spokes; }

    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    double sideLength() const;
    void updateSpokes();
    void addSpin();

    ActivityIndicatorStyle m_style;
    std::optional<gfx::Color> m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    std::shared_ptr<Layer> m_spokes;
};

} // namespace kit
