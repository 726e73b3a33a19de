#pragma once

// A panel that shows a blurred, darkened copy of what lies behind it in its window (the
// stand-in for UIVisualEffectView with the dark blur effect), with a contentView for the
// panel's own subviews.
//
// The backdrop is captured in the display pass: the window's tree is rendered into an image
// of the panel's frame without the panel and without anything drawn above it, at
// kBackdropScale pixels per point (the blur hides finer detail), blurred and tinted by
// imaging::BackdropBlur::dark and drawn stretched over the bounds. It is captured again on the
// next frame after something behind it changed: while the panel is in a window it compares,
// each time the main run loop goes idle, the change stamps of the layers drawn before it (the
// earlier siblings of the panel and of each of its ancestors) and its place in the window with
// those of the last capture. setNeedsBackdropUpdate() asks for a new capture by hand (for
// changes the stamps do not show, such as an ancestor's own background).

#include "platform/kit/View.h"

#include <cstdint>
#include <memory>

namespace kit {

enum class BlurEffectStyle { Dark };

class VisualEffectView : public View {
public:
    static constexpr double kBackdropScale = 0.5;

    static std::shared_ptr<VisualEffectView> make(BlurEffectStyle style = BlurEffectStyle::Dark,
                                                  const gfx::Rect& frame = {});

    explicit VisualEffectView(BlurEffectStyle style = BlurEffectStyle::Dark,
                              const gfx::Rect& frame = {});
    ~VisualEffectView() override;

    BlurEffectStyle style() const { return m_style; }
    /// Put the panel's subviews here; it fills the bounds.
    const std::shared_ptr<View>& contentView() const { return m_contentView; }

    /// Captures the backdrop again before the next frame.
    void setNeedsBackdropUpdate() { setNeedsDisplay(); }
    /// The last blurred backdrop (null before the first capture).
    const gfx::Image& backdropImage() const { return m_backdrop; }

    void layoutSubviews() override;
    void willMoveToSuperview(View* newSuperview) override;
    void didMoveToWindow() override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

private:
    void attachContentView();
    void captureBackdrop();
    /// The change stamps of what lies behind and the panel's frame in the window, hashed.
    std::uint64_t behindSignature() const;
    /// Run when the main run loop goes idle: a new capture when something behind changed.
    void checkBehind();

    BlurEffectStyle m_style;
    std::shared_ptr<View> m_contentView;
    gfx::Image m_backdrop;
    gfx::Rect m_capturedFrame;
    std::uint64_t m_capturedSignature = 0;
    std::uint64_t m_observer = 0;
};

} // namespace kit
