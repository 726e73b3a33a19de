#include "platform/kit/VisualEffectView.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/imaging/BackdropBlur.h"
#include "platform/imaging/GfxBridge.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/Window.h"

#include <bit>
#include <cmath>
#include <vector>

namespace kit {

std::shared_ptr<VisualEffectView> VisualEffectView::make(BlurEffectStyle style,
                                                         const gfx::Rect& frame) {
    auto view = std::make_shared<VisualEffectView>(style, frame);
    view->attachContentView();
    return view;
}

VisualEffectView::VisualEffectView(BlurEffectStyle style, const gfx::Rect& frame)
    : View(frame), m_style(style), m_contentView(View::make({{0, 0}, frame.size})) {
    setOpaque(false);
    setContentMode(ContentMode::Redraw);
    m_contentView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
}

void VisualEffectView::attachContentView() {
    // Subviews can only be added once the panel is owned by a shared pointer.
    if (!m_contentView->superview() && !weak_from_this().expired()) {
        insertSubview(m_contentView, 0);
    }
}

void VisualEffectView::willMoveToSuperview(View* newSuperview) {
    View::willMoveToSuperview(newSuperview);
    attachContentView();
}

void VisualEffectView::layoutSubviews() {
    attachContentView();
    View::layoutSubviews();
    m_contentView->setFrame(bounds());
    if (window() && convertRectTo(bounds(), nullptr) != m_capturedFrame) {
        setNeedsDisplay();
    }
}

VisualEffectView::~VisualEffectView() {
    if (m_observer != 0) {
        base::RunLoop::main().removeBeforeWaitingObserver(m_observer);
    }
}

void VisualEffectView::didMoveToWindow() {
    View::didMoveToWindow();
    if (window()) {
        // A backdrop taken before (a prepared one, drawn while the screen was built) stays
        // while it is still what lies behind (the signature holds the place, too).
        if (m_backdrop.isNull() || behindSignature() != m_capturedSignature) {
            setNeedsDisplay();
        }
        if (m_observer == 0) {
            std::weak_ptr<View> weak = sharedView();
            m_observer = base::RunLoop::main().addBeforeWaitingObserver([weak] {
                if (const auto view = std::static_pointer_cast<VisualEffectView>(weak.lock())) {
                    view->checkBehind();
                }
            });
        }
    } else if (m_observer != 0) {
        base::RunLoop::main().removeBeforeWaitingObserver(m_observer);
        m_observer = 0;
    }
}

View* VisualEffectView::backdropRoot() const {
    for (auto view = superview(); view; view = view->superview()) {
        const Layer& layer = *view->layer();
        if (!view->isHidden() && view->alpha() >= 1 && view->backgroundColor().alpha >= 1 &&
            !layer.mask() && !(layer.cornerRadius() > 0) &&
            view->bounds().contains(convertRectTo(bounds(), view.get()))) {
            return view.get();
        }
    }
    return nullptr;
}

std::uint64_t VisualEffectView::behindSignature() const {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::uint64_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    };
    const View* root = backdropRoot();
    mix(reinterpret_cast<std::uintptr_t>(root));
    std::shared_ptr<const View> child = sharedView();
    for (auto parent = superview(); parent; child = parent, parent = parent->superview()) {
        for (const auto& sibling : parent->subviews()) {
            if (sibling == child) {
                break;
            }
            mix(reinterpret_cast<std::uintptr_t>(sibling.get()));
            // One that draws nothing (hidden, or faded out and staying so) counts only as such:
            // its changes cannot show.
            const Layer& layer = *sibling->layer();
            const bool shows =
                !layer.isHidden() && (layer.opacity() > 0 || layer.hasRunningAnimations());
            mix(shows ? layer.subtreeStamp() : 0);
        }
        if (parent.get() == root) {
            break; // nothing under its opaque background shows
        }
    }
    const gfx::Rect frame = convertRectTo(bounds(), nullptr);
    for (const double value : {frame.minX(), frame.minY(), frame.width(), frame.height()}) {
        mix(std::bit_cast<std::uint64_t>(value));
    }
    return hash;
}

void VisualEffectView::checkBehind() {
    if (!window() || isHidden() || layer()->needsDisplay()) {
        return;
    }
    if (behindSignature() != m_capturedSignature) {
        if (base::Clock::currentTime() < m_keepUntil) {
            // A change the blur would not show: taken as captured.
            m_capturedSignature = behindSignature();
            return;
        }
        setNeedsDisplay();
        // One more pass of the run loop, so the new capture makes it into a frame now.
        base::DispatchQueue::main().async([] {});
    }
}

void VisualEffectView::keepBackdropThroughChange() {
    // The change is made now and drawn in the next frame or two.
    m_keepUntil = base::Clock::currentTime() + 2 * AnimationEngine::kFrameInterval;
}

void VisualEffectView::setPreparedBackdrop(const gfx::Image& backdrop, const gfx::Image& picture) {
    m_prepared = backdrop;
    m_preparedPicture = backdrop.isNull() ? gfx::Image() : picture;
    if (!backdrop.isNull()) {
        setNeedsDisplay();
    }
}

gfx::Image VisualEffectView::panelPicture(const gfx::Image& backdrop, gfx::Size size,
                                          double scale) {
    if (backdrop.isNull() || size.isEmpty() || !(scale > 0)) {
        return {};
    }
    // As the display pass draws it (drawRect into a new backing).
    gfx::ImageContext context(size, gfx::Opacity::Translucent, scale);
    if (!context.isValid()) {
        return {};
    }
    context.canvas().drawImage(backdrop, gfx::Rect({0, 0}, size));
    return context.takeImage();
}

bool VisualEffectView::displayLayer(Layer& drawn) {
    if (&drawn != layer().get()) {
        return false;
    }
    const gfx::Image picture = std::move(m_preparedPicture);
    m_preparedPicture = {};
    const gfx::Rect area = bounds();
    const double scale = gfx::mainScreenScale();
    const bool fits =
        !picture.isNull() && !m_prepared.isNull() && area.origin == gfx::Point(0, 0) &&
        picture.scale() == scale &&
        picture.pixelWidth() == static_cast<int>(std::ceil(area.size.width * scale - 1e-6)) &&
        picture.pixelHeight() == static_cast<int>(std::ceil(area.size.height * scale - 1e-6));
    if (!fits) {
        if (m_showsPreparedPicture) {
            m_showsPreparedPicture = false;
            drawn.setContents({}); // drawn from now on
        }
        return false;
    }
    // The prepared backdrop is taken as drawRect would take it, and its picture shown as made.
    captureBackdrop();
    m_showsPreparedPicture = true;
    drawn.setContents(picture);
    return true;
}

gfx::Image VisualEffectView::blurredBackdrop(const gfx::Image& behind) {
    if (behind.isNull()) {
        return {};
    }
    imaging::PixelBuffer pixels = imaging::GfxBridge::fromImage(behind);
    imaging::BackdropBlur::apply(pixels, imaging::BackdropBlur::dark(kBackdropScale));
    return imaging::GfxBridge::toImage(pixels, kBackdropScale);
}

void VisualEffectView::captureBackdrop() {
    if (bounds().isEmpty()) {
        m_backdrop = {};
        return;
    }
    if (!m_prepared.isNull()) {
        // Made beforehand for what lies behind now: the layers behind were displayed before
        // this one, so their stamps are the ones a capture would have taken.
        m_backdrop = std::move(m_prepared);
        m_prepared = {};
        m_capturedFrame = convertRectTo(bounds(), nullptr);
        m_capturedSignature = behindSignature();
        return;
    }
    const auto win = window();
    if (!win) {
        m_backdrop = {};
        return;
    }
    // Hide the panel and everything painted above it: the later siblings of the panel and of
    // each of its ancestors.
    std::vector<Layer*> hidden;
    auto hide = [&](View& view) {
        if (!view.layer()->isHidden()) {
            view.layer()->setHidden(true);
            hidden.push_back(view.layer().get());
        }
    };
    hide(*this);
    // Drawn from the nearest ancestor whose opaque background covers the panel: what lies under
    // it never shows, and a screen fading in over another is captured as it will stand, not
    // mixed with the screen below at the fade's opacity of the moment (and then kept so).
    View* const root = backdropRoot();
    for (std::shared_ptr<View> child = sharedView(), parent = superview(); parent;
         child = parent, parent = parent->superview()) {
        const auto& siblings = parent->subviews();
        bool above = false;
        for (const auto& sibling : siblings) {
            if (above) {
                hide(*sibling);
            }
            above = above || sibling == child;
        }
        if (parent.get() == root) {
            break;
        }
    }
    m_capturedFrame = convertRectTo(bounds(), nullptr);
    m_capturedSignature = behindSignature();
    Layer& drawn = root ? *root->layer() : *win->layer();
    const gfx::Image behind =
        Renderer::renderToImage(drawn, root ? convertRectTo(bounds(), root) : m_capturedFrame,
                                kBackdropScale, gfx::Opacity::Opaque);
    for (Layer* layer : hidden) {
        layer->setHidden(false);
    }
    m_backdrop = blurredBackdrop(behind);
}

void VisualEffectView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    captureBackdrop();
    if (m_backdrop.isNull()) {
        // Nothing behind to blur (no window yet): the tint alone.
        const imaging::Rgba tint = imaging::BackdropBlur::dark(1).tint;
        canvas.setFillColor(gfx::Color(tint.r / tint.a, tint.g / tint.a, tint.b / tint.a, tint.a));
        canvas.fillRect(bounds());
        return;
    }
    canvas.drawImage(m_backdrop, bounds());
}

} // namespace kit
