/*
 * Manages one window's root controller, visibility, first responder, layout and display passes,
 * rendering, overlays and size transitions on top of View. Visibility and key state are recorded
 * in the Application singleton, which receives the window on show and loses it on hide. The
 * appearance callbacks are bracketed around the change of m_visible. renderChanges remembers the
 * last target, device area and transform so it can tell when only the damaged parts need drawing.
 * Overlays are weak references that didAddSubview prunes and raises again after every subview
 * added.
 */
#include "platform/kit/Window.h"

#include "platform/base/MainThread.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/Application.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"

#include <cairo.h>
#include <cmath>

namespace kit {

std::shared_ptr<Window> Window::make() {
    return std::make_shared<Window>(Screen::main().bounds());
}

std::shared_ptr<Window> Window::make(const gfx::Rect& frame) {
    return std::make_shared<Window>(frame);
}

Window::Window(const gfx::Rect& frame) : View(frame) {
    markAsWindow();
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    TSN_ASSERT_MAIN_THREAD();
    // Setting the same controller again does nothing, so its view is not removed and reinserted.
    if (controller == m_rootViewController) {
        return;
    }
    // Held for the whole call so the window outlives the subview changes below.
    const auto self = std::static_pointer_cast<Window>(sharedView());
    const auto old = std::move(m_rootViewController);
    m_rootViewController = controller;
    // The old view is taken out only while it is still this window's subview, so a view already
    // moved elsewhere stays where it is.
    if (old && old->isViewLoaded() && old->viewIfLoaded()->superview().get() == this) {
        old->viewIfLoaded()->removeFromSuperview();
    }
    if (controller) {
        const auto& view = controller->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        // Index 0 puts the root view below every other subview, overlays included.
        insertSubview(view, 0);
    }
}

void Window::makeKeyAndVisible() {
    TSN_ASSERT_MAIN_THREAD();
    setVisible(true);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    TSN_ASSERT_MAIN_THREAD();
    Application::shared().setKeyWindow(std::static_pointer_cast<Window>(sharedView()));
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::setVisible(bool visible) {
    TSN_ASSERT_MAIN_THREAD();
    // Held so the window survives removeWindow, which may drop the application's reference to it.
    const auto self = std::static_pointer_cast<Window>(sharedView());
    // Showing also clears the hidden flag, so isVisible() turns true; hiding leaves isHidden() as
    // it is.
    if (visible && isHidden()) {
        setHidden(false);
    }
    if (m_visible == visible) {
        return;
    }
    // On show, the window is registered and marked visible before the appearance calls. On hide,
    // the appearance calls begin while m_visible is still true, it is cleared before they end, and
    // the window leaves the application last.
    if (visible) {
        Application::shared().addWindow(self);
        m_visible = true;
        ViewController::beginAutomaticAppearance(*this, true);
        ViewController::endAutomaticAppearance(*this);
        setNeedsLayout();
    } else {
        ViewController::beginAutomaticAppearance(*this, false);
        m_visible = false;
        ViewController::endAutomaticAppearance(*this);
        Application::shared().removeWindow(*this);
    }
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
    TSN_ASSERT_MAIN_THREAD();
    const auto current = m_firstResponder.lock();
    if (current == responder) {
        return true;
    }
    // A current responder that refuses to resign stays first responder, and the call fails.
    if (current && !current->resignFirstResponder()) {
        return false;
    }
    // The resigning responder may have picked another first responder meanwhile.
    m_firstResponder = responder;
    return true;
}

void Window::clearFirstResponder(const Responder* responder) {
    // Compares addresses only, so a responder can clear itself without holding a shared pointer.
    if (m_firstResponder.lock().get() == responder) {
        m_firstResponder.reset();
    }
}

void Window::subtreeWillLeave(View& root) {
    const auto current = m_firstResponder.lock();
    if (!current) {
        return;
    }
    // A view responder is checked directly and a controller through its loaded view; any other
    // kind of responder is left alone.
    const auto* view = dynamic_cast<const View*>(current.get());
    if (view == nullptr) {
        if (const auto* controller = dynamic_cast<const ViewController*>(current.get())) {
            const auto controllerView = controller->viewIfLoaded();
            view = controllerView.get();
            if (view != nullptr && view->isDescendantOf(root)) {
                // Cleared even if it refuses to resign, because its view is leaving the window.
                current->resignFirstResponder();
                clearFirstResponder(current.get());
            }
        }
        return;
    }
    if (view->isDescendantOf(root)) {
        current->resignFirstResponder();
        clearFirstResponder(current.get());
    }
}

void Window::layoutAndDisplayIfNeeded() {
    TSN_ASSERT_MAIN_THREAD();
    layoutIfNeeded();
    Renderer::displayTree(*layer());
}

void Window::renderFrame(gfx::Canvas& canvas) {
    layoutAndDisplayIfNeeded();
    Renderer::renderInContext(*layer(), canvas);
}

namespace {

/// The device-pixel box of everything the canvas can draw into now.
gfx::Rect targetArea(gfx::Canvas& canvas) {
    // With the identity matrix, the clip extents come out in device pixels; save and restore put
    // the canvas's own transform back.
    cairo_t* cr = canvas.cairo();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    return gfx::Rect{x1, y1, x2 - x1, y2 - y1}.integral();
}

} // namespace

gfx::Rect Window::renderChanges(gfx::Canvas& canvas, const gfx::Color& background) {
    layoutAndDisplayIfNeeded();
    const gfx::Rect whole = targetArea(canvas);
    gfx::Rect area = Renderer::collectDamage(*layer(), canvas);
    const void* target = cairo_get_target(canvas.cairo());
    const gfx::AffineTransform transform = canvas.currentTransform();
    // The previous picture no longer matches when the surface, its drawable area or the
    // user-to-device transform changed, so everything is drawn.
    if (m_needsFullRedraw || target != m_lastTarget || !(whole == m_lastTargetArea) ||
        !(transform == m_lastTransform)) {
        area = whole;
    }
    m_needsFullRedraw = false;
    m_lastTarget = target;
    m_lastTargetArea = whole;
    m_lastTransform = transform;
    // Damage partly off the surface is cut to it: damage {-4, 0, 10, 10} with whole {0, 0, 100,
    // 100} gives {0, 0, 6, 10}.
    area = area.intersection(whole);
    if (area.isNull() || area.isEmpty()) {
        return gfx::Rect::null();
    }
    // When partial rendering is refused, the whole target is filled with the background and the
    // tree is drawn again, and the whole area is reported.
    if (!Renderer::renderArea({layer().get()}, canvas, area, background)) {
        area = whole;
        Renderer::fillDeviceArea(canvas, area, background);
        Renderer::renderLayer(*layer(), canvas);
    }
    return area;
}

gfx::Image Window::renderImage(double scale) {
    // Written as a negated comparison so that zero, negative values and NaN all fall back to the
    // screen scale.
    if (!(scale > 0)) {
        scale = gfx::mainScreenScale();
    }
    layoutAndDisplayIfNeeded();
    return Renderer::renderToImage(*layer(), bounds(), scale, gfx::Opacity::Opaque);
}

void Window::addOverlayView(const std::shared_ptr<View>& view) {
    TSN_ASSERT_MAIN_THREAD();
    if (!view) {
        return;
    }
    // Dropping an earlier entry first means that re-adding a view moves it to the top of the
    // overlay order instead of listing it twice.
    std::erase_if(m_overlays, [&](const auto& weak) { return weak.lock() == view; });
    m_overlays.push_back(view);
    // A view already in the window is only raised, not added again.
    if (view->superview().get() == this) {
        bringSubviewToFront(view);
    } else {
        addSubview(view);
    }
}

void Window::didAddSubview(View& subview) {
    static_cast<void>(subview);
    // Overlays that were destroyed or now have another parent are dropped here; this is how taking
    // a view out ends its overlay role.
    std::erase_if(m_overlays, [this](const auto& weak) {
        const auto view = weak.lock();
        return !view || view->superview().get() != this;
    });
    // Iterates a copy, so changes to m_overlays during bringSubviewToFront cannot disturb the
    // loop. Raising in list order leaves the last-added overlay on top.
    const auto overlays = m_overlays;
    for (const auto& weak : overlays) {
        const auto view = weak.lock();
        if (view) {
            bringSubviewToFront(view);
        }
    }
}

void Window::transitionToSize(gfx::Size size, double duration) {
    TSN_ASSERT_MAIN_THREAD();
    // Rejects zero, negative, NaN and infinite sizes.
    if (!(size.width > 0 && size.height > 0) || !size.isFinite()) {
        return;
    }
    const auto self = std::static_pointer_cast<Window>(sharedView());
    const auto coordinator = std::make_shared<TransitionCoordinator>(size, duration);
    const auto root = m_rootViewController;
    // Walks the chain of presented controllers from the root, telling each one before the resize
    // happens.
    for (auto c = root; c; c = c->presentedViewController()) {
        c->viewWillTransitionToSize(size, coordinator);
    }
    // The weak capture lets a window released before the coordinator runs be skipped rather than
    // kept alive. The origin stays put and only the size changes.
    std::weak_ptr<Window> weakSelf = self;
    coordinator->run([weakSelf, size] {
        if (const auto window = weakSelf.lock()) {
            const gfx::Rect f = window->frame();
            window->setFrame({f.origin, size});
            window->layoutIfNeeded();
        }
    });
}

} // namespace kit
