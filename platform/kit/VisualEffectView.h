#pragma once

// A panel that shows a blurred, darkened copy of what lies behind it in its window (the
// stand-in for UIVisualEffectView with the dark blur effect), with a contentView for the
// panel's own subviews.
//
// The backdrop is captured in the display pass: the window's tree (from the nearest ancestor
// whose opaque background covers the panel) is rendered into an image of the panel's frame
// without the panel and without anything drawn above it, at
// kBackdropScale pixels per point (the blur hides finer detail), blurred and tinted by
// imaging::BackdropBlur::dark and drawn stretched over the bounds. It is captured again on the
// next frame after something behind it changed: while the panel is in a window it compares,
// each time the main run loop goes idle, the change stamps of the layers drawn before it (the
// earlier siblings of the panel and of each of its ancestors) and its place in the window with
// those of the last capture. setNeedsBackdropUpdate() asks for a new capture by hand (for
// changes the stamps do not show, such as an ancestor's own background).
//
// A screen that knows what will lie behind its panel when it is first shown (a photo on a plain
// background) can make the blurred backdrop beforehand, on any thread, with blurredBackdrop()
// and hand it over with setPreparedBackdrop(): the next display pass then shows it instead of
// capturing, and what lies behind at that moment counts as captured. A later change behind is
// captured as usual. The panel's picture itself (the backdrop drawn over the bounds at the
// screen's scale) can be made beforehand too, with panelPicture(), and handed over with the
// backdrop: when it fits the panel, the display pass shows it as the layer's contents and draws
// nothing on the main thread.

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
    /// Shows `backdrop` (made by blurredBackdrop from a picture of what lies behind the panel,
    /// at kBackdropScale) from the next display pass on, in place of a capture. `picture`, when
    /// given, is panelPicture(backdrop, ...) for the panel's size and the screen's scale: shown
    /// as it is, the panel is not drawn (one of another size or scale is left unused). A null
    /// backdrop drops a backdrop not shown yet.
    void setPreparedBackdrop(const gfx::Image& backdrop, const gfx::Image& picture = {});
    /// Keeps the backdrop as it is through a change behind the panel made now that its blur
    /// would not show (a picture put in place of a blurred-alike preview of it): what lies
    /// behind over the next two frames counts as captured.
    void keepBackdropThroughChange();
    /// Whether a prepared backdrop waits for the next display pass.
    bool hasPreparedBackdrop() const { return !m_prepared.isNull(); }
    /// `behind` (what lies behind a panel, at kBackdropScale pixels per point) blurred and
    /// darkened as the panel shows it. Any thread.
    static gfx::Image blurredBackdrop(const gfx::Image& behind);
    /// The picture of a panel of `size` points showing `backdrop` (from blurredBackdrop), at
    /// `scale` pixels per point: what its display pass would draw. Any thread.
    static gfx::Image panelPicture(const gfx::Image& backdrop, gfx::Size size, double scale);

    void layoutSubviews() override;
    void willMoveToSuperview(View* newSuperview) override;
    void didMoveToWindow() override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    bool displayLayer(Layer& layer) override;

private:
    void attachContentView();
    void captureBackdrop();
    /// The nearest ancestor with an opaque background, at full opacity, covering the panel;
    /// null when there is none (the window is drawn).
    View* backdropRoot() const;
    /// The change stamps of what lies behind (up to the backdrop root) and the panel's frame in
    /// the window, hashed.
    std::uint64_t behindSignature() const;
    /// Run when the main run loop goes idle: a new capture when something behind changed.
    void checkBehind();

    BlurEffectStyle m_style;
    std::shared_ptr<View> m_contentView;
    gfx::Image m_backdrop;
    gfx::Image m_prepared;
    /// The panel's picture made with m_prepared, and whether the layer shows such a picture as
    /// its contents now.
    gfx::Image m_preparedPicture;
    bool m_showsPreparedPicture = false;
    gfx::Rect m_capturedFrame;
    std::uint64_t m_capturedSignature = 0;
    /// Until when a change behind is taken as captured (keepBackdropThroughChange).
    double m_keepUntil = 0;
    std::uint64_t m_observer = 0;
};

} // namespace kit
