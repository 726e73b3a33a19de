#pragma once

// The base of every element the user places on the photo (a text or an artwork): a view on the
// canvas that is tapped to select it, dragged with snapping, pinched to resize (by re-rendering
// its content at a new scale, never by a scale transform: the view's transform holds only the
// rotation), rotated with two fingers and deleted with the red cross at its top-right corner.
//
// Elements are made with TSNDrawableElementView::create<T>(...), which runs the second half of
// the construction (cross, recognizers, the subclass's own setup) once the element is owned.
//
// The final picture is drawn from an immutable snapshot taken on the main thread
// (renderSnapshot()), so that it can be drawn on a worker while the user keeps editing.

#include "editor/TSNAutoAlignableView.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/SoftShadow.h"
#include "platform/kit/Button.h"

#include <cmath>
#include <memory>
#include <utility>

namespace kit {
class LongPressGestureRecognizer;
class PinchGestureRecognizer;
class TapGestureRecognizer;
} // namespace kit

/// The value that stands for "nothing" in the element and text code: a shadow counts only when
/// its blur exceeds it, fades stop at it and at 1 minus it.
inline constexpr double kTSNNothingValue = 0x1p-23;

class TSNDrawableElementView;

/// How an element reports a double tap (edit), a tap (activate) and its cross (delete).
class TSNDrawableElementDelegate {
public:
    virtual ~TSNDrawableElementDelegate() = default;
    virtual void viewDidEditPressed(TSNDrawableElementView& view) = 0;
    virtual void viewDidActivate(TSNDrawableElementView& view) = 0;
    virtual void viewDidCrossPressed(TSNDrawableElementView& view) = 0;
};

/// What the final render needs of an element, copied on the main thread.
struct TSNDrawableElementState {
    int type = 0;
    /// Centre in canvas coordinates.
    gfx::Point center;
    /// Rotation in radians (tsn_transformAngle).
    double angle = 0;
    /// Content size in canvas points, shadow margin included (not the current bounds).
    gfx::Size size;
    double scale = 1;
    gfx::Color color = gfx::Color::white();
    double opacity = 1;
    double shadowRadius = 0;
};

/// An immutable copy of an element for the final render. Subclasses of the element return a
/// subclass of this that also holds their own content (text, artwork data) and draws it.
/// Safe to use on any thread.
class TSNDrawableElementSnapshot {
public:
    explicit TSNDrawableElementSnapshot(TSNDrawableElementState state)
        : m_state(std::move(state)) {}
    virtual ~TSNDrawableElementSnapshot() = default;

    const TSNDrawableElementState& state() const { return m_state; }

    /// How far the element's shadow can reach beyond its box at factor k, in the picture's
    /// points; 0 without a shadow. The box's own margin is shorter than a wide blur's tail:
    /// a shadow's edge is a Gaussian of standard deviation blur / 2 (as far as the soft shadow
    /// reaches), and an artwork's shadow also sits a point lower.
    double shadowOutset(double k) const {
        const double radius = std::abs(m_state.shadowRadius);
        if (!(radius > kTSNNothingValue) || !std::isfinite(radius) || !(k > 0) ||
            !std::isfinite(k)) {
            return 0;
        }
        return gfx::shadowReach(radius * k / 2) + k;
    }

    /// The content drawn at factor k, of about size() x k points; the null image in the base
    /// (an element without content draws nothing).
    virtual gfx::Image processedImageScaledBy(double k) const {
        static_cast<void>(k);
        return {};
    }

    /// Draws the content at factor k straight into `canvas`, filling `rect` (canvas user
    /// space). The base draws processedImageScaledBy(k) into the rectangle; subclasses that can
    /// draw their content directly do so, with no intermediate picture.
    virtual void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const {
        const gfx::Image picture = processedImageScaledBy(k);
        if (!picture.isNull()) {
            canvas.drawImage(picture, rect);
        }
    }

private:
    TSNDrawableElementState m_state;
};

class TSNDrawableElementView : public TSNAutoAlignableView {
public:
    static constexpr double kCrossButtonSide = 33;
    static constexpr double kActivationBlinkScale = 1.15;
    static constexpr double kCrossPressDuration = 0.01;
    static constexpr double kCrossHideDuration = 0.25;
    /// Relative change of the scale beyond which the content is re-rendered at scales >= 1.
    static constexpr double kRerenderThreshold = 0.02;
    /// The shortest content side (without the shadow margin) a pinch may leave.
    static constexpr double kMinimumContentSide = 20;

    /// Makes an element of type T (this class or a subclass) and finishes its construction.
    template <class T = TSNDrawableElementView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto element = std::make_shared<T>(std::forward<Args>(args)...);
        element->didInit();
        return element;
    }

    TSNDrawableElementView();
    ~TSNDrawableElementView() override;

    // --- Style and state -------------------------------------------------------------------
    double scale() const { return m_scale; }
    /// Stores the scale and re-renders the content (updateContent) when it differs from the
    /// last rendered scale by more than 0.02, or on every change below scale 1.
    virtual void setScale(double scale);
    double lastUpdatedScale() const { return m_lastUpdatedScale; }

    /// Whether a double tap opens text input (the text element answers true).
    virtual bool editable() const { return false; }
    /// 1 text, 2 artwork; 0 in the base.
    virtual int type() const { return 0; }
    /// Content size in canvas points, shadow margin included; the subclasses compute it.
    virtual gfx::Size size() const { return {}; }

    bool isActive() const { return m_isActive; }
    /// Nothing when unchanged; on activation the element blinks, on deactivation its guide
    /// lines go; then the cross is shown (active) or hidden, not animated.
    void setIsActive(bool active);

    const gfx::Color& color() const { return m_color; }
    void setColor(const gfx::Color& color);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    double shadowRadius() const { return m_shadowRadius; }
    /// Stores the radius (canvas points), gives it to shadow() as blur and updates the content.
    virtual void setShadowRadius(double radius);
    /// A black shadow whose blur is shadowRadius() (other settings the platform's defaults).
    const gfx::Shadow& shadow() const { return m_shadow; }

    std::shared_ptr<TSNDrawableElementDelegate> delegate() const { return m_delegate.lock(); }
    /// Kept weakly.
    void setDelegate(const std::shared_ptr<TSNDrawableElementDelegate>& delegate) {
        m_delegate = delegate;
    }

    // --- Parts -----------------------------------------------------------------------------
    const std::shared_ptr<kit::Button>& crossButton() const { return m_crossButton; }
    const std::shared_ptr<kit::TapGestureRecognizer>& doubleTapGesture() const {
        return m_doubleTapGesture;
    }
    const std::shared_ptr<kit::TapGestureRecognizer>& tapGesture() const { return m_tapGesture; }

    // --- Operations ------------------------------------------------------------------------
    /// Bounds = (0, 0, size()), cross placement, redraw.
    virtual void updateContent();
    /// Places the cross at the content's top-right corner, upright on screen.
    void updateCrossState();
    void setCrossHidden(bool hidden, bool animated);
    /// One pinch step, within the bounds given by limitRect() (see the .cpp).
    void pinchWithGesture(kit::PinchGestureRecognizer& recognizer);
    void rotateWithGesture(kit::RotationGestureRecognizer& recognizer) override;
    /// Whether the element may stay on the canvas after editing.
    virtual bool isValid() const { return true; }

    // --- Final render ----------------------------------------------------------------------
    /// The element's state now, for snapshots. Main thread.
    TSNDrawableElementState currentState() const;
    /// An immutable copy for drawing off the main thread. Subclasses with content override it
    /// to return their own snapshot type. Main thread.
    virtual std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const;
    /// renderSnapshot()->processedImageScaledBy(k). Main thread.
    gfx::Image processedImageScaledBy(double k) const;
    gfx::Image processedImage() const { return processedImageScaledBy(1); }

    // --- View ------------------------------------------------------------------------------
    /// Inside the bounds or inside the cross (which sticks out of the bounds).
    bool pointInside(gfx::Point point, const kit::Event* event) const override;
    /// An element whose box is less than a thousandth of a point on a side (an empty text while
    /// it is typed) has nothing to show: its layer keeps no picture until it grows.
    bool layerMayDraw(const kit::Layer& layer) const override;

protected:
    /// The second half of the construction (run by create()): the cross and the recognizers.
    /// Subclasses that override it call the base first.
    virtual void didInit();

private:
    void setupCrossButton();
    void setupGestures();
    void crossPressed(kit::LongPressGestureRecognizer& recognizer);
    /// A click on the cross too short for the press: removes the active element at once.
    void crossTapped();

    double m_scale = 1;
    bool m_isActive = false;
    std::weak_ptr<TSNDrawableElementDelegate> m_delegate;
    gfx::Color m_color = gfx::Color::white();
    double m_opacity = 1;
    double m_shadowRadius = 0;
    gfx::Shadow m_shadow{{}, 0, gfx::Color::black()};
    std::shared_ptr<kit::Button> m_crossButton;
    std::shared_ptr<kit::TapGestureRecognizer> m_doubleTapGesture;
    std::shared_ptr<kit::TapGestureRecognizer> m_tapGesture;
    double m_lastUpdatedScale = 0;
};
