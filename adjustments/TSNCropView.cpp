/*
 * Lays out the crop screen's working area: a zooming scroll view holding a placeholder, under
 * which five chain views turn and tilt a screen-sized copy of the image, with the crop frame and
 * the dimmed or blurred surround above it at a high z position. Gestures and frame drags run an
 * edit cycle: startEditing shows the grid and the editing dim, releases start a settle timer, and
 * when it fires endEditing settles the look and fitShapeSizes grows the frame back into the
 * content rect. Every change to the chain goes through chainDidChange, which decides whether the
 * image view or the photo layer draws the picture. The result is rendered from the image itself
 * through a map composed from the same chain, on the caller's thread or on a worker.
 */
#include "adjustments/TSNCropView.h"

#include "adjustments/TSNCropGeometry.h"
#include "adjustments/TSNCropPhotoLayer.h"
#include "adjustments/TSNCropRotationContext.h"
#include "adjustments/TSNCropScrollView.h"
#include "adjustments/TSNCropShapeView.h"
#include "adjustments/TSNCropTranslucencyView.h"
#include "adjustments/TSNCropViewController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/VisualEffectView.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr const char* kTSNCropViewLog = "crop";
// A minimum zoom close to zero, so that no zoom set during a refit is clamped by the old minimum.
constexpr double kCropViewTiny = 1.0 / (1 << 23);
// A z position that keeps the surround and the crop frame above the scroll view, which sits at 0.
constexpr double kOnTop = 300000;
// A chain whose perspective terms are below this is flat (the renderer's own threshold).
constexpr double kFlatChain = 1e-12;

// Makes one link of the rotation chain: transparent, not clipping (so a tilted child can spill
// past it), not taking touches, and not rasterized.
std::shared_ptr<kit::View> chainView(const gfx::Rect& frame) {
    auto view = kit::View::make(frame);
    view->setBackgroundColor(gfx::Color::clear());
    view->setClipsToBounds(false);
    view->setUserInteractionEnabled(false);
    view->layer()->setShouldRasterize(false);
    view->layer()->setRasterizationScale(kit::Screen::main().scale());
    return view;
}

/// How an image of `imageSize` points is first laid out in a crop view of `viewSize` points
/// (inside the content inset).
std::optional<TSNCropGeometry::Fit> firstFit(gfx::Size viewSize, gfx::Size imageSize) {
    // The fit is made in the view's size shrunk by the inset on each side, the same rect that
    // contentRect gives for bounds at the origin.
    const double inset = TSNCropGeometry::kContentInset;
    return TSNCropGeometry::layoutImage({viewSize.width - 2 * inset, viewSize.height - 2 * inset},
                                        imageSize);
}

} // namespace

std::shared_ptr<TSNCropView> TSNCropView::make(const gfx::Image& imageToCrop,
                                               const gfx::Image& screenCopy,
                                               TSNCropSurround surround, gfx::Size pictureSize) {
    // build needs sharedView, so it runs only after the shared pointer exists; construct through
    // make, not the constructor alone.
    auto view =
        std::make_shared<TSNCropView>(imageToCrop, screenCopy, std::move(surround), pictureSize);
    view->build();
    return view;
}

double TSNCropView::screenCopyLimit() {
    const kit::Screen& screen = kit::Screen::main();
    const gfx::Size points = screen.bounds().size;
    // The screen's longer side in pixels, rounded up; for example 430 points at scale 3 gives
    // 1290.
    return std::ceil(std::max(points.width, points.height) * screen.scale());
}

gfx::Image TSNCropView::screenCopyOf(const gfx::Image& image, double limit) {
    // The image is drawn upright first, so the copy never carries an orientation of its own.
    const gfx::Image upright =
        image.orientation() == gfx::Orientation::Up ? image : image.normalizedUp();
    const int pw = upright.pixelWidth();
    const int ph = upright.pixelHeight();
    const double longest = std::max(pw, ph);
    // Written as negations so a NaN limit or size also returns the upright image unchanged, as
    // does a limit of zero or below.
    if (!(longest > limit) || !(limit > 0)) {
        return upright;
    }
    const double r = limit / longest;
    const int w = std::max(1, static_cast<int>(std::lround(pw * r)));
    // Each side is scaled by the same ratio and kept at least one pixel; for example 4000 x 3000
    // with a limit of 2000 gives r = 0.5, so 2000 x 1500.
    const int h = std::max(1, static_cast<int>(std::lround(ph * r)));
    const gfx::Image copy = upright.resized(w, h);
    if (copy.isNull()) {
        return upright;
    }
    // The scale grows with the pixel ratio so the copy keeps the same size in points: scale 1 with
    // w/pw = 0.5 becomes 0.5, and 2000 px then reads as 4000 points.
    return copy.withScale(upright.scale() * w / pw);
}

TSNCropSurround TSNCropView::surroundOf(const gfx::Image& screenCopy, gfx::Size imageSize,
                                        gfx::Size viewSize, const gfx::Color& background,
                                        double screenScale) {
    const auto fit = firstFit(viewSize, imageSize);
    const double scale = kit::VisualEffectView::kBackdropScale;
    // The small epsilon keeps a product that is whole but for rounding noise from being rounded up
    // by one extra pixel.
    const double pw = std::ceil(viewSize.width * scale - 1e-9);
    const double ph = std::ceil(viewSize.height * scale - 1e-9);
    // A null copy, no fit, an empty or oversized bitmap each give an empty surround, which
    // layoutImage then never hands on.
    if (screenCopy.isNull() || !fit || !(pw >= 1 && ph >= 1) || pw > gfx::kMaxPixelSide ||
        ph > gfx::kMaxPixelSide) {
        return {};
    }
    // What the surround's capture sees on the first frame: the view's background and the
    // picture in the frame, the copy centred in the chain's whole points as the image view
    // shows it (the panel's own dim and everything above it are left out).
    gfx::BitmapContext behind(static_cast<int>(pw), static_cast<int>(ph), gfx::Opacity::Opaque,
                              scale);
    if (!behind.isValid()) {
        return {};
    }
    const gfx::Size copy = screenCopy.size();
    const gfx::Point inChain((std::floor(imageSize.width) - copy.width) / 2,
                             (std::floor(imageSize.height) - copy.height) / 2);
    // The shown rect maps chain points to view points by the fit's frame origin and zoom, the same
    // place the scroll view puts the picture at rest.
    const gfx::Rect shown(fit->frame.minX() + fit->zoom * inChain.x,
                          fit->frame.minY() + fit->zoom * inChain.y, fit->zoom * copy.width,
                          fit->zoom * copy.height);
    behind.canvas().setFillColor(background);
    behind.canvas().fillRect(gfx::Rect({0, 0}, viewSize));
    behind.canvas().drawImage(screenCopy, shown);
    TSNCropSurround surround;
    surround.backdrop = kit::VisualEffectView::blurredBackdrop(behind.takeImage(scale));
    // The panel covers the whole view; drawn here, its picture costs the main thread nothing.
    surround.panel =
        kit::VisualEffectView::panelPicture(surround.backdrop, viewSize, screenScale);
    surround.viewSize = viewSize;
    surround.pictureRect = fit->frame;
    return surround;
}

// The picture size falls back to the image's own when either side is zero or negative;
// m_imageToCrop is declared first, so it is already set here.
TSNCropView::TSNCropView(gfx::Image imageToCrop, gfx::Image screenCopy, TSNCropSurround surround,
                         gfx::Size pictureSize)
    : m_imageToCrop(std::move(imageToCrop)),
      m_pictureSize(pictureSize.width > 0 && pictureSize.height > 0 ? pictureSize
                                                                    : m_imageToCrop.size()),
      m_screenCopy(std::move(screenCopy)), m_surround(std::move(surround)) {
    // Placed by constraints; its own subviews pin to it before it joins a parent.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(tsn_defaultBackgroundColor());
}

TSNCropView::~TSNCropView() {
    // The timer and the subscriptions hold only weak references, but both are ended here so
    // neither calls back during teardown.
    if (m_editTimer) {
        m_editTimer->invalidate();
    }
    m_subscriptions.dispose();
}

gfx::Size TSNCropView::chainSize() const {
    const gfx::Size size = m_pictureSize;
    // Whole points, so the image view's centred content sits on whole-point offsets; 1000.6 x
    // 750.2 becomes 1000 x 750.
    return {std::floor(size.width), std::floor(size.height)};
}

double TSNCropView::tiltPerspective() const {
    const gfx::Size size = chainSize();
    const double longest = std::max(size.width, size.height);
    // The cap's long side in points on this screen; a picture whose longer side equals it gets the
    // plain layer perspective, and one half that size gets twice the perspective term.
    const double reference = TSNCropViewController::kMaxImagePixels / kit::Screen::main().scale();
    if (!(longest > 0) || !(reference > 0)) {
        return gfx::kLayerPerspective;
    }
    // The eye's distance grows with the picture: a picture kept below the cap (not enlarged to
    // it) looks tilted as much as one at the cap, and the render follows what is shown.
    return gfx::kLayerPerspective * reference / longest;
}

void TSNCropView::build() {
    const auto self = std::static_pointer_cast<TSNCropView>(sharedView());
    if (m_screenCopy.isNull()) {
        // A copy handed in by make is used as it is; only a null one is made here on the main
        // thread.
        m_screenCopy = screenCopyOf(m_imageToCrop, screenCopyLimit());
    }

    m_scrollView = TSNCropScrollView::make();
    m_scrollView->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self));
    m_scrollView->layer()->setZPosition(0);
    addSubview(m_scrollView);

    const gfx::Size size = chainSize();
    const gfx::Rect chainRect(0, 0, size.width, size.height);
    m_backImageView = kit::ImageView::make(m_screenCopy);
    m_backImageView->setContentMode(kit::ContentMode::Center);
    m_backImageView->setFrame(chainRect);
    m_backImageView->setUserInteractionEnabled(false);

    m_translucencyView = TSNCropTranslucencyView::make();
    // The surround is placed in this view before anything else is added, and its z position keeps
    // it above the scroll view whatever the order of subviews.
    m_translucencyView->presentInView(self);
    m_translucencyView->layer()->setZPosition(kOnTop);

    m_placeholder = kit::View::make(chainRect);
    m_placeholder->setClipsToBounds(false);
    m_scrollView->addSubview(m_placeholder);
    m_photoLayer = TSNCropPhotoLayer::make();
    // The photo layer sits below every chain view in the placeholder; it only draws while
    // chainDidChange gives it a tilting chain.
    m_photoLayer->setPicture(m_screenCopy, size);
    m_placeholder->layer()->insertSublayer(m_photoLayer, 0);

    m_rotationXScale = chainView(chainRect);
    m_rotationX = chainView(chainRect);
    m_rotationYScale = chainView(chainRect);
    m_rotationY = chainView(chainRect);
    m_rotationZScale = chainView(chainRect);
    // Nesting order sets the order of transforms: X stretch outermost, then X tilt, Y stretch, Y
    // tilt, Z zoom, and the image view turned in its plane innermost.
    m_placeholder->addSubview(m_rotationXScale);
    m_rotationXScale->addSubview(m_rotationX);
    m_rotationX->addSubview(m_rotationYScale);
    m_rotationYScale->addSubview(m_rotationY);
    m_rotationY->addSubview(m_rotationZScale);
    m_rotationZScale->addSubview(m_backImageView);

    m_shapeView = TSNCropShapeView::make();
    m_shapeView->layer()->setZPosition(kOnTop);
    addSubview(m_shapeView);

    const std::weak_ptr<TSNCropView> weak = self;
    // Weak captures keep the subscriptions, which this view owns, from keeping the view alive.
    m_subscriptions.add(m_shapeView->needsFrameUpdate().subscribe([weak](const bool&) {
        const auto view = weak.lock();
        if (!view || !view->m_scrollView) {
            return;
        }
        // The offset is adapted before the frame is applied, so the image under the frame stays in
        // place as the frame moves.
        view->m_scrollView->adaptContentOffsetForFrameUpdate(view->m_shapeView->frame());
        view->adaptToShapeFrame();
    }));
    m_subscriptions.add(m_shapeView->highlighted().subscribe([weak](const bool& highlighted) {
        const auto view = weak.lock();
        if (!view) {
            return;
        }
        // Pressing the frame starts the edit cycle; releasing it starts the settle timer and tells
        // the delegate.
        if (highlighted) {
            view->startEditing();
        } else {
            view->resetEditTimer();
            view->sendDidCrop();
        }
    }));
}

gfx::Image TSNCropView::restCopyOf(const gfx::Image& screenCopy, gfx::Size imageSize,
                                   gfx::Size viewSize, double scale) {
    const auto fit = firstFit(viewSize, imageSize);
    if (screenCopy.isNull() || !fit || !(scale > 0)) {
        return {};
    }
    const gfx::Size copy = screenCopy.size();
    // The pixels the copy covers at rest: its size in points times the fit's zoom times the screen
    // scale; a 1000-point copy at zoom 0.3 and scale 3 gives 900.
    const int w = static_cast<int>(std::lround(copy.width * fit->zoom * scale));
    const int h = static_cast<int>(std::lround(copy.height * fit->zoom * scale));
    // Only a copy that shrinks the screen copy is made; when the rest size is as large or larger
    // the screen copy is already drawn without loss.
    if (w < 1 || h < 1 || w >= screenCopy.pixelWidth()) {
        return {};
    }
    const gfx::Image shrunk = screenCopy.resized(w, h);
    // A scale of w over the width in points keeps the copy's size in points equal to the screen
    // copy's: 900 px over 1000 points is scale 0.9.
    return shrunk.isNull() ? shrunk : shrunk.withScale(w / copy.width);
}

bool TSNCropView::replacePicture(const gfx::Image& image, const gfx::Image& screenCopy,
                                 const gfx::Image& restCopy) {
    // A replacement of another size would break the crop, zoom and turns kept below, so the view
    // is left untouched and false returned.
    if (image.isNull() || image.size() != m_pictureSize) {
        return false;
    }
    m_imageToCrop = image;
    m_screenCopy =
        screenCopy.isNull() ? screenCopyOf(m_imageToCrop, screenCopyLimit()) : screenCopy;
    if (m_backImageView) {
        // At the zoom it was made for, the copy made for it is drawn pixel for pixel.
        const auto fit = firstFit(bounds().size, m_pictureSize);
        // The rest copy is only shown when the scroll view is still at the first fit's zoom, the
        // only zoom it was made for; scrollViewDidZoom swaps it back later.
        m_showsRestCopy =
            !restCopy.isNull() && fit && std::abs(m_scrollView->zoomScale() - fit->zoom) < 1e-9;
        m_backImageView->setImage(m_showsRestCopy ? restCopy : m_screenCopy);
    }
    if (m_photoLayer) {
        m_photoLayer->setPicture(m_screenCopy, chainSize());
    }
    if (m_translucencyView) {
        // Asks the surround to keep its current backdrop rather than capture the changed picture
        // again.
        m_translucencyView->keepBackdrop();
    }
    return true;
}

gfx::Rect TSNCropView::contentRect() const {
    const gfx::Rect b = bounds();
    const double inset = TSNCropGeometry::kContentInset;
    // Each side is moved in by the inset, so the width and height shrink by twice it; bounds of
    // 400 x 600 with an inset of 10 give 380 x 580 at (10, 10).
    return gfx::Rect(b.origin.x + inset, b.origin.y + inset, b.size.width - 2 * inset,
                     b.size.height - 2 * inset);
}

void TSNCropView::sendDidCrop() {
    if (const auto target = m_delegate.lock()) {
        target->didCrop();
    }
}

// --- Fitting ---------------------------------------------------------------------------------

void TSNCropView::layoutImage() {
    // Turning animation off makes the hole jump to the first frame rather than slide from wherever
    // it was.
    m_translucencyView->setAnimatable(false);
    const gfx::Size image = m_pictureSize;
    const auto fit = TSNCropGeometry::layoutImage(contentRect().size, image);
    if (!fit) {
        base::Log::warning(kTSNCropViewLog, "no room to lay the image out");
        m_translucencyView->setAnimatable(true);
        return;
    }
    m_shapeView->setLockedRatio(false);
    m_shapeView->setFrame(fit->frame);
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    const gfx::Rect& made = m_surround.pictureRect;
    // The prepared backdrop is used only when the view and the picture's rect match what it was
    // drawn for within 1e-6 points; otherwise the surround captures its own.
    if (!m_surround.backdrop.isNull() && near(bounds().width(), m_surround.viewSize.width) &&
        near(bounds().height(), m_surround.viewSize.height) &&
        near(fit->frame.minX(), made.minX()) && near(fit->frame.minY(), made.minY()) &&
        near(fit->frame.width(), made.width()) && near(fit->frame.height(), made.height())) {
        m_translucencyView->setPreparedBackdrop(m_surround.backdrop, m_surround.panel);
    }
    // The surround is dropped after the first fitting, whether used or not, so a later layout
    // never shows a stale backdrop.
    m_surround = {};
    m_scrollView->setContentSize(image);
    m_scrollView->setMinimumZoomScale(fit->zoom);
    // The zoom never rises above the fit here, and adaptToShapeFrame then raises it to the new
    // minimum if needed.
    m_scrollView->setZoomScale(std::min(fit->zoom, m_scrollView->zoomScale()));
    adaptToShapeFrame();
    if (window()) {
        endEditing();
    } else {
        // Not on screen yet (the screen being built): the settled look is taken at once. The
        // grid's fade-out would run only under the screen's own fade-in, and while it runs the
        // whole screen is drawn again on each frame of that fade.
        kit::ViewAnimation::performWithoutAnimation([this] { endEditing(); });
    }
    m_translucencyView->setAnimatable(true);
}

void TSNCropView::adaptToShapeFrame() {
    const gfx::Rect frame = m_shapeView->frame();
    m_scrollView->setCropFrame(frame);
    const gfx::Size image = m_pictureSize;
    const gfx::Size shown = m_scrollView->bounds().size;
    if (image.width > 0 && image.height > 0) {
        // The smaller zoom at which the image still covers the shown area on both axes; 1200 x 600
        // in 300 x 200 gives max(0.25, 0.333) = 0.333.
        const double m = std::max(shown.width / image.width, shown.height / image.height);
        if (m > 0 && std::isfinite(m)) {
            m_scrollView->setMinimumZoomScale(m);
            // The current zoom is only raised, never lowered, so a zoomed-in user keeps their
            // zoom.
            m_scrollView->setZoomScale(std::max(m, m_scrollView->zoomScale()));
        }
    }
    // The hole slides only when the frame is not being dragged; during a drag it follows the
    // finger at once.
    m_translucencyView->updateHole(frame, !m_shapeView->isHighlighted());
}

void TSNCropView::fitShapeSizes() {
    const auto refit = TSNCropGeometry::fitShapeSizes(contentRect(), m_shapeView->frame().size);
    if (!refit) {
        return; // an empty frame or no room: nothing to grow
    }
    const double f = refit->factor;
    const gfx::Point o = m_scrollView->contentOffset();
    const double zoom = m_scrollView->zoomScale();
    const std::weak_ptr<TSNCropView> weak = std::static_pointer_cast<TSNCropView>(sharedView());
    const gfx::Rect frame = refit->frame;
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    options.layoutSubviews = true;
    // Frame, zoom and offset grow by the same factor in one animation, so the same part of the
    // image stays inside the grown frame.
    kit::ViewAnimation::animate(kAnimationDuration, 0, options, [weak, f, o, zoom, frame] {
        const auto view = weak.lock();
        if (!view) {
            return;
        }
        // The minimum is dropped first so setZoomScale is not clamped by it; adaptToShapeFrame
        // then sets the right minimum for the new frame.
        view->m_scrollView->setMinimumZoomScale(kCropViewTiny);
        view->m_scrollView->setZoomScale(zoom * f);
        // The offset is scaled with the zoom because it is measured in zoomed content points; (50,
        // 80) with factor 1.5 becomes (75, 120).
        view->m_scrollView->setContentOffset({o.x * f, o.y * f});
        view->m_shapeView->setFrame(frame);
        view->adaptToShapeFrame();
    });
}

void TSNCropView::adaptToAspectRatio(int kind) {
    const gfx::Size image = m_pictureSize;
    // Kind 1 is a square; any other kind uses the picture's ratio, and 1 when its height is zero.
    const double ratio = kind == 1 ? 1.0 : (image.height > 0 ? image.width / image.height : 1.0);
    startEditing();
    m_shapeView->setLockedRatio(kind != 0);
    const gfx::Size content = m_scrollView->contentSize();
    const gfx::Size shown = m_scrollView->bounds().size;
    // True when the content overflows the shown area on either axis, which the shape view uses in
    // choosing how to adapt the frame.
    const bool increase = content.width > shown.width || content.height > shown.height;
    m_shapeView->adaptToAspectRatio(ratio, increase);
    const std::weak_ptr<TSNCropView> weak = std::static_pointer_cast<TSNCropView>(sharedView());
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(kAnimationDuration, 0, options, [weak] {
        if (const auto view = weak.lock()) {
            view->m_scrollView->adaptContentOffsetForFrameUpdate(view->m_shapeView->frame());
            view->m_scrollView->setCropFrame(view->m_shapeView->frame());
        }
    });
    // The look settles at once here, and fitShapeSizes then grows the new frame to the content
    // rect.
    endEditing();
    fitShapeSizes();
}

void TSNCropView::adaptForDeviceRotation() {
    fitShapeSizes();
}

void TSNCropView::layoutSubviews() {
    kit::View::layoutSubviews();
    // The frame's limit follows every layout, so drags stay inside the current content rect after
    // a size change.
    m_shapeView->setLimitRect(contentRect());
}

// --- Edit cycle ------------------------------------------------------------------------------

void TSNCropView::startEditing() {
    if (m_editTimer) {
        // Only invalidated, not released; isEditTimerRunning checks validity, so it reads false
        // from here on.
        m_editTimer->invalidate();
    }
    m_shapeView->setGridHidden(false);
    m_translucencyView->setState(TSNCropTranslucencyView::StateEditing);
    m_scrollView->prepareForCrop();
}

void TSNCropView::endEditing() {
    m_shapeView->setGridHidden(true);
    m_translucencyView->setState(TSNCropTranslucencyView::StateSettled);
}

void TSNCropView::resetEditTimer() {
    if (m_editTimer) {
        m_editTimer->invalidate();
        m_editTimer.reset();
    }
    // While the frame is held no timer runs; its release calls this again.
    if (m_shapeView->isHighlighted()) {
        return;
    }
    const std::weak_ptr<TSNCropView> weak = std::static_pointer_cast<TSNCropView>(sharedView());
    // One shot, fired kSettleDelay after the last release, unless another edit cancels it first.
    m_editTimer =
        base::Timer::scheduled(kSettleDelay, base::TimerRepeat::Once, [weak](base::Timer&) {
            if (const auto view = weak.lock()) {
                view->editTimerTriggered();
            }
        });
}

void TSNCropView::editTimerTriggered() {
    endEditing();
    fitShapeSizes();
}

void TSNCropView::beginRotation() {
    m_translucencyView->setState(TSNCropTranslucencyView::StateEditing);
    m_shapeView->setGridHidden(true);
    // During a turn or tilt the small grid shows in place of the full one, and the photo layer is
    // told the picture moves.
    m_shapeView->setSmallGridHidden(false);
    m_photoLayer->setMoving(true);
}

void TSNCropView::endRotation() {
    resetEditTimer();
    m_shapeView->setSmallGridHidden(true);
    m_photoLayer->setMoving(false);
}

// --- Rotation chain --------------------------------------------------------------------------

void TSNCropView::reanchor(kit::View& view, gfx::Point anchor) const {
    kit::Layer& layer = *view.layer();
    // An unchanged anchor is left alone so the position is not rewritten for nothing.
    if (layer.anchorPoint() == anchor) {
        return;
    }
    // Placed by its anchor directly: the view fills its parent, so its anchor sits at
    // anchor x size in the parent whatever its transform.
    const gfx::Size size = layer.bounds().size;
    layer.setAnchorPoint(anchor);
    // Since the view fills its parent, anchor (0.5, 0) on a 1000 x 750 view puts its position at
    // (500, 0).
    layer.setPosition({anchor.x * size.width, anchor.y * size.height});
}

void TSNCropView::tilt(kit::View& rotation, kit::View& stretch,
                       const TSNCropRotationContext& context, bool horizontal) const {
    const gfx::Point anchor = context.tsn_anchorPoint();
    reanchor(rotation, anchor);
    reanchor(stretch, anchor);
    // The stretch view shares the tilt's anchor so its stretch pulls the picture out from the same
    // edge or centre the tilt turns about.
    rotation.layer()->setTransform(context.tsn_transform(tiltPerspective()));
    // The stretch that brings the projected extent back to the image's along the tilt's axis.
    const gfx::Size image = m_pictureSize;
    const auto box =
        TSNCropGeometry::projectedBox(rotation.layer()->transformToSuperlayer(), rotation.bounds());
    std::optional<double> extent;
    if (box) {
        extent = horizontal ? box->size.width : box->size.height;
    }
    const double s =
        TSNCropGeometry::stretchToCover(horizontal ? image.width : image.height, extent);
    gfx::Transform3D t = gfx::Transform3D::identity();
    // Only a stretch larger than 1 is applied; otherwise the stretch view is set back to identity.
    if (s > 1) {
        t = horizontal ? gfx::Transform3D::makeScale(s, 1) : gfx::Transform3D::makeScale(1, s);
    }
    stretch.layer()->setTransform(t);
}

void TSNCropView::rotateToAngleFromContext(const TSNCropRotationContext& context) {
    {
        // Implicit layer animations are turned off for this block, so each step of the turn shows
        // at once.
        kit::Transaction::DisableActionsScope noActions;
        switch (context.currentState) {
        case TSNCropRotationContext::StateY:
            tilt(*m_rotationY, *m_rotationYScale, context, true);
            break;
        case TSNCropRotationContext::StateX:
            tilt(*m_rotationX, *m_rotationXScale, context, false);
            break;
        case TSNCropRotationContext::StateZ: {
            m_backImageView->layer()->setTransform(gfx::Transform3D::identity());
            m_backImageView->layer()->setTransform(context.tsn_transform());
            const gfx::Rect frame = m_backImageView->frame();
            const gfx::Size bounds = m_backImageView->bounds().size;
            double s = 1;
            if (bounds.width > 0 && bounds.height > 0) {
                // The Z zoom is the larger of the turned frame's growth on each axis; a 100 x 100
                // view turned 45 degrees has a frame of about 141.4, so s is about 1.414.
                s = std::max(frame.size.width / bounds.width, frame.size.height / bounds.height);
            }
            m_rotationZScale->layer()->setTransform(gfx::Transform3D::makeScale(s, s));
            break;
        }
        default:
            // An unknown axis changes nothing and skips chainDidChange and the frame update.
            return;
        }
    }
    chainDidChange();
    adaptToShapeFrame();
}

void TSNCropView::chainDidChange() {
    const gfx::Transform3D chain = chainTransform();
    // The chain counts as flat when it reduces to a 2D affine map within kFlatChain; then the
    // image view draws the picture and the photo layer is given nothing.
    const bool flat = chain.toAffine(kFlatChain).has_value();
    m_photoLayer->setChain(flat ? std::nullopt : std::optional<gfx::Transform3D>(chain));
    m_backImageView->setHidden(!flat);
}

void TSNCropView::reset(const TSNCropRotationContext& context) {
    kit::Transaction::DisableActionsScope noActions;
    const auto restore = [](kit::View& view) {
        view.layer()->setTransform(gfx::Transform3D::identity());
        // With identity set, the frame is made equal to the bounds, putting the view back over its
        // parent's whole rect whatever anchor reanchor left.
        view.layer()->setFrame(view.layer()->bounds());
    };
    switch (context.currentState) {
    case TSNCropRotationContext::StateY:
        restore(*m_rotationY);
        restore(*m_rotationYScale);
        break;
    case TSNCropRotationContext::StateX:
        restore(*m_rotationX);
        restore(*m_rotationXScale);
        break;
    case TSNCropRotationContext::StateZ:
        restore(*m_backImageView);
        restore(*m_rotationZScale);
        break;
    default:
        break;
    }
    chainDidChange();
}

gfx::Transform3D TSNCropView::chainTransform() const {
    // Starts from the image view and concatenates each outer chain view in turn up to
    // rotationXScale, the order of nesting built in build.
    gfx::Transform3D t = m_backImageView->layer()->transformToSuperlayer();
    for (const auto* view :
         {&m_rotationZScale, &m_rotationY, &m_rotationYScale, &m_rotationX, &m_rotationXScale}) {
        t = t.concatenating((*view)->layer()->transformToSuperlayer());
    }
    return t;
}

// --- Result ----------------------------------------------------------------------------------

gfx::Rect TSNCropView::cropRectInPlaceholder() const {
    const gfx::Size placeholder = m_placeholder->bounds().size;
    const auto cut = TSNCropGeometry::visibleCropRect(
        m_pictureSize.width, m_scrollView->contentSize().width, m_scrollView->contentOffset(),
        m_scrollView->bounds().size, placeholder);
    // When the geometry gives no cut, the whole placeholder is used.
    return cut ? *cut : gfx::Rect(0, 0, placeholder.width, placeholder.height);
}

TSNCropRenderJob TSNCropView::cropRenderJob() const {
    TSNCropRenderJob job;
    const double scale = kit::Screen::main().scale();
    const gfx::Rect cut = cropRectInPlaceholder();
    // Whole pixels of the full render at the screen's scale, as the cut of that render.
    const double x0 = std::round(cut.minX() * scale);
    const double y0 = std::round(cut.minY() * scale);
    const double x1 = std::round(cut.maxX() * scale);
    const double y1 = std::round(cut.maxY() * scale);
    const gfx::Image upright = m_imageToCrop.orientation() == gfx::Orientation::Up
                                   ? m_imageToCrop
                                   : m_imageToCrop.normalizedUp();
    const auto map = TSNCropGeometry::resultToSource(
        chainTransform(), gfx::Rect(x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale),
        scale, m_pictureSize, upright.scale(), chainSize());
    // A chain that cannot be inverted gives a job with no source, with a warning logged.
    if (!map) {
        base::Log::warning(kTSNCropViewLog, "the rotation chain cannot be inverted");
        return job;
    }
    job.source = upright;
    job.resultToSource = *map;
    job.width = static_cast<int>(x1 - x0);
    job.height = static_cast<int>(y1 - y0);
    job.scale = scale;
    return job;
}

gfx::Image TSNCropView::processedImage() const {
    return cropRenderJob().render();
}

void TSNCropView::processCroppedImageWithCompletion(
    std::function<void(const gfx::Image&)> completion) const {
    if (!completion) {
        return;
    }
    const TSNCropRenderJob job = cropRenderJob();
    // The job is made here on the main thread from the views, then copied into the worker, which
    // only renders; the image comes back to the main queue.
    base::DispatchQueue::global().async([job, completion = std::move(completion)] {
        gfx::Image image = job.render();
        base::DispatchQueue::main().async(
            [image = std::move(image), completion] { completion(image); });
    });
}

// --- Scroll view delegate --------------------------------------------------------------------

std::shared_ptr<kit::View> TSNCropView::viewForZoomingInScrollView(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    // Zooming scales the placeholder, so the whole rotation chain and the photo layer scale with
    // it.
    return m_placeholder;
}

void TSNCropView::scrollViewWillBeginDragging(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    startEditing();
}

void TSNCropView::scrollViewDidZoom(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    // Any zoom change leaves the rest copy's zoom, so the screen copy, resampled as drawn, takes
    // its place once.
    if (m_showsRestCopy) {
        // Off the zoom the rest copy was made for: the screen copy, resampled as it is drawn.
        m_showsRestCopy = false;
        m_backImageView->setImage(m_screenCopy);
    }
}

void TSNCropView::scrollViewWillBeginZooming(kit::ScrollView& scrollView, kit::View* view) {
    static_cast<void>(scrollView);
    static_cast<void>(view);
    startEditing();
}

void TSNCropView::scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) {
    static_cast<void>(scrollView);
    static_cast<void>(willDecelerate);
    // Releasing a drag restarts the settle timer but does not tell the delegate; a pinch's end
    // below does.
    resetEditTimer();
}

void TSNCropView::scrollViewDidEndZooming(kit::ScrollView& scrollView, kit::View* view,
                                          double scale) {
    static_cast<void>(scrollView);
    static_cast<void>(view);
    static_cast<void>(scale);
    const auto self = sharedView();
    resetEditTimer();
    sendDidCrop();
}
