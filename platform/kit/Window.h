#pragma once

// The root of a view tree shown on the screen (the stand-in for a UIWindow). It holds the root
// view controller, tracks its first responder, runs the layout and display passes, renders
// frames and drives size transitions.
//
// A window starts invisible: controllers in it get their appearance callbacks when it is made
// visible (makeKeyAndVisible or setVisible). The application keeps visible windows alive and
// runs their passes each time the run loop is about to wait.

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/View.h"

#include <memory>
#include <vector>

namespace kit {

class ViewController;

class Window : public View {
public:
    /// A window covering the main screen.
    static std::shared_ptr<Window> make();
    static std::shared_ptr<Window> make(const gfx::Rect& frame);

    explicit Window(const gfx::Rect& frame);
    ~Window() override;

    // --- Root controller -------------------------------------------------------------------
    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController; }
    /// Installs the controller's view as the window's first subview, filling the window
    /// (flexible width and height), and removes the previous root's view.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // --- Visibility and key state ----------------------------------------------------------
    /// Shows the window and makes it the application's key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    /// Visible windows take part in the application's passes; appearance follows visibility.
    bool isVisible() const { return m_visible && !isHidden(); }
    void setVisible(bool visible);

    // --- First responder -------------------------------------------------------------------
    std::shared_ptr<Responder> firstResponder() const { return m_firstResponder.lock(); }
    /// Makes `responder` the first responder after the current one resigned; false when the
    /// current one refuses. Called by Responder::becomeFirstResponder.
    bool makeFirstResponder(const std::shared_ptr<Responder>& responder);
    /// Forgets `responder` if it is the first responder.
    void clearFirstResponder(const Responder* responder);
    /// Called when `root`'s subtree leaves the window: a first responder inside it resigns.
    void subtreeWillLeave(View& root);

    // --- Passes and frames -----------------------------------------------------------------
    /// Layout pass (updateConstraints and layoutSubviews where needed), then the display pass
    /// (stale backings drawn).
    void layoutAndDisplayIfNeeded();
    /// Layout and display, then draws the window's tree into `canvas`, whose user space is the
    /// window's coordinates in points. The background is left as the canvas has it.
    void renderFrame(gfx::Canvas& canvas);
    /// Layout and display, then a picture of the window at `scale` pixels per point (0: the
    /// screen's scale) over opaque black.
    gfx::Image renderImage(double scale = 0);
    /// Layout and display, then brings the picture in `canvas` (drawn by the previous call)
    /// up to date by drawing again only the area that changed since, over `background`. The
    /// canvas's user space is the space the window's frame is in (the screen's points). The
    /// whole picture is drawn on the first call, after setNeedsFullRedraw, and when the canvas
    /// draws into another target or at another scale than last time. Returns the device-pixel
    /// area drawn (null when nothing changed).
    gfx::Rect renderChanges(gfx::Canvas& canvas,
                            const gfx::Color& background = gfx::Color::black());
    /// The next renderChanges draws the whole picture.
    void setNeedsFullRedraw() { m_needsFullRedraw = true; }

    // --- Size transitions ------------------------------------------------------------------
    /// Tells the root controller (and the controllers it presents) viewWillTransitionToSize,
    /// then resizes the window through the coordinator (the root and presented views follow by
    /// their autoresizing) and lays it out.
    void transitionToSize(gfx::Size size, double duration = 0);

    // --- Overlays --------------------------------------------------------------------------
    /// Adds `view` as a subview above everything else and keeps it there: subviews added later
    /// (presented controllers included) go below the overlays. Overlays stay in the order they
    /// were added; taking the view out of the window ends its overlay role.
    void addOverlayView(const std::shared_ptr<View>& view);
    void didAddSubview(View& subview) override;

    std::shared_ptr<Responder> nextResponder() const override { return nullptr; }

private:
    std::shared_ptr<ViewController> m_rootViewController;
    std::weak_ptr<Responder> m_firstResponder;
    bool m_visible = false;
    // What renderChanges drew into last time.
    bool m_needsFullRedraw = true;
    const void* m_lastTarget = nullptr;
    gfx::Rect m_lastTargetArea;
    gfx::AffineTransform m_lastTransform;
    std::vector<std::weak_ptr<View>> m_overlays;
};

} // namespace kit
