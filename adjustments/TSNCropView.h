#pragma once

// The working area of the crop screen: the image in a zooming scroll view beneath the crop frame
// and the translucent surround. The user pans and pinches the image, drags the frame, turns the
// image in its plane (Z) and tilts it about its horizontal (X) or vertical (Y) axis; the result
// is the part of the turned and tilted image inside the frame.
//
// The rotation chain, innermost first: backImageView (the image unscaled and centred in
// floor(W) x floor(H)) turned about its centre; rotationZScale, the zoom that makes the turned
// image cover its rectangle; rotationY with its anchor by sign; rotationYScale, the stretch
// (sY, 1) back to the image width; rotationX; rotationXScale (1, sX). Every step only changes
// layer transforms. The live view shows a screen-sized copy of the image (drawn by the photo
// layer in one step while the chain tilts it); the result samples the image itself through one
// homography composed from the same chain.
//
// Main thread only.

#include "adjustments/TSNCropRenderJob.h"
#include "platform/base/Disposable.h"
#include "platform/base/Timer.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <optional>

class TSNCropPhotoLayer;
class TSNCropRotationContext;
class TSNCropScrollView;
class TSNCropShapeView;
class TSNCropTranslucencyView;

namespace kit {
class ImageView;
}

/// The surround's blurred backdrop for a crop view as it is first shown (the whole picture
/// fitted in the frame over the view's background), made beforehand on any thread.
struct TSNCropSurround {
    gfx::Image backdrop;
    /// The blur panel's picture of that backdrop over the whole view at the screen's scale
    /// (kit::VisualEffectView::panelPicture), so that the first frame draws none of it.
    gfx::Image panel;
    /// The size of the crop view it was made for, and where the picture lies in it.
    gfx::Size viewSize;
    gfx::Rect pictureRect;
};

class TSNCropViewDelegate {
public:
    virtual ~TSNCropViewDelegate() = default;
    /// The user released the crop frame or ended a pinch.
    virtual void didCrop() {}
};

class TSNCropView : public kit::View, public kit::ScrollViewDelegate {
public:
    /// The settle timer's delay after the last release.
    static constexpr double kSettleDelay = 1.0;
    static constexpr double kAnimationDuration = 0.25;

    /// initWithImageToCrop: the image must not be null. `screenCopy`, when given, is the copy
    /// the live view shows, made beforehand by `screenCopyOf` (off the main thread); when null,
    /// the view makes it itself.
    /// `surround`, when given, is shown by the surround on the first frame if the view is laid
    /// out as it was made for (see surroundOf); otherwise the surround captures its own.
    /// `pictureSize`, when given, is the size in points the view is laid out for in place of
    /// the image's own: the image is then a preview of a picture of that size, which
    /// replacePicture puts in its place.
    static std::shared_ptr<TSNCropView> make(const gfx::Image& imageToCrop,
                                             const gfx::Image& screenCopy = {},
                                             TSNCropSurround surround = {},
                                             gfx::Size pictureSize = {});
    explicit TSNCropView(gfx::Image imageToCrop, gfx::Image screenCopy = {},
                         TSNCropSurround surround = {}, gfx::Size pictureSize = {});
    ~TSNCropView() override;

    const gfx::Image& imageToCrop() const { return m_imageToCrop; }
    /// The size in points the view is laid out for (the image's, but for a preview).
    gfx::Size pictureSize() const { return m_pictureSize; }
    /// Puts `image` (with its screen copy, made here when null) in place of a preview, keeping
    /// the crop, zoom and turns as they are. False, and nothing changed, when `image` is not of
    /// the size the view is laid out for.
    bool replacePicture(const gfx::Image& image, const gfx::Image& screenCopy = {},
                        const gfx::Image& restCopy = {});
    /// `screenCopy` (of an image of `imageSize` points) at the pixels a crop view of `viewSize`
    /// points at `scale` shows it at rest as first laid out, with the copy's size in points:
    /// shown there, it is drawn without resampling. Null when there is no room. Any thread.
    static gfx::Image restCopyOf(const gfx::Image& screenCopy, gfx::Size imageSize,
                                 gfx::Size viewSize, double scale);
    /// The copy the live view shows (the image itself when it is small enough).
    const gfx::Image& screenCopy() const { return m_screenCopy; }
    /// The longest side, in pixels, of the copy the live view shows on the main screen. Main
    /// thread.
    static double screenCopyLimit();
    /// A copy of `image`, upright, no larger than `limit` pixels on its longer side, with the
    /// same size in points (the image itself when it is upright and not larger). Any thread.
    static gfx::Image screenCopyOf(const gfx::Image& image, double limit);
    /// The surround's backdrop of a crop view of `viewSize` points over `background` showing an
    /// image of `imageSize` points at rest by its `screenCopy`, as the surround would capture it
    /// on the first frame: the picture fitted in the view's content rect, blurred and darkened,
    /// and the blur panel's picture of it at `screenScale` pixels per point (none at 0).
    /// Nothing when the sizes leave no room. Any thread.
    static TSNCropSurround surroundOf(const gfx::Image& screenCopy, gfx::Size imageSize,
                                      gfx::Size viewSize, const gfx::Color& background,
                                      double screenScale);

    std::shared_ptr<TSNCropViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNCropViewDelegate>& delegate) {
        m_delegate = delegate;
    }

    const std::shared_ptr<TSNCropScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<TSNCropTranslucencyView>& translucencyView() const {
        return m_translucencyView;
    }
    const std::shared_ptr<kit::ImageView>& backImageView() const { return m_backImageView; }
    const std::shared_ptr<kit::View>& placeholder() const { return m_placeholder; }
    /// Draws the picture while the chain tilts it (the image view draws it otherwise).
    const std::shared_ptr<TSNCropPhotoLayer>& photoLayer() const { return m_photoLayer; }
    const std::shared_ptr<kit::View>& rotationX() const { return m_rotationX; }
    const std::shared_ptr<kit::View>& rotationXScale() const { return m_rotationXScale; }
    const std::shared_ptr<kit::View>& rotationY() const { return m_rotationY; }
    const std::shared_ptr<kit::View>& rotationYScale() const { return m_rotationYScale; }
    const std::shared_ptr<kit::View>& rotationZScale() const { return m_rotationZScale; }
    const std::shared_ptr<TSNCropShapeView>& shapeView() const { return m_shapeView; }
    bool isEditTimerRunning() const { return m_editTimer && m_editTimer->isValid(); }

    /// The bounds inset by 15 points on every side.
    gfx::Rect contentRect() const;
    double contentWidth() const { return contentRect().size.width; }
    double contentHeight() const { return contentRect().size.height; }

    /// Fits image and frame into the content rect (once, after the screen's first layout).
    void layoutImage();
    /// 0: the image's own ratio, unlocked; 1: square, locked.
    void adaptToAspectRatio(int kind);
    void beginRotation();
    void rotateToAngleFromContext(const TSNCropRotationContext& context);
    void endRotation();
    /// Undoes the transforms of the context's current axis.
    void reset(const TSNCropRotationContext& context);
    /// Refits the frame after a size change.
    void adaptForDeviceRotation();

    /// The map from the image view's points to the placeholder's (the whole rotation chain).
    gfx::Transform3D chainTransform() const;
    /// The part of the placeholder the frame shows (points), clamped to it; its whole rect
    /// when the frame shows everything.
    gfx::Rect cropRectInPlaceholder() const;
    /// The render of the result at the screen's scale from the image itself; made here, run
    /// anywhere.
    TSNCropRenderJob cropRenderJob() const;
    /// The result, rendered on the calling (main) thread.
    gfx::Image processedImage() const;
    /// The result rendered on a worker; `completion` runs on the main queue.
    void processCroppedImageWithCompletion(std::function<void(const gfx::Image&)> completion) const;

    // The edit cycle.
    void startEditing();
    void endEditing();
    void resetEditTimer();
    void editTimerTriggered();
    void adaptToShapeFrame();
    void fitShapeSizes();

    void layoutSubviews() override;

    // Scroll view delegate.
    std::shared_ptr<kit::View> viewForZoomingInScrollView(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidZoom(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginZooming(kit::ScrollView& scrollView, kit::View* view) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndZooming(kit::ScrollView& scrollView, kit::View* view,
                                 double scale) override;

private:
    void build();
    gfx::Size chainSize() const;
    /// The perspective of a tilt, relative to the picture's size in points: a picture tilts
    /// alike whatever its size (the layer perspective for one at the screen's pixel cap).
    double tiltPerspective() const;
    /// Moves a chain view's anchor to `anchor` and places it by that anchor.
    void reanchor(kit::View& view, gfx::Point anchor) const;
    /// Tilts `rotation` by the context's current axis and stretches `stretch` so that the
    /// picture covers its rectangle again (across for Y, `horizontal`; down for X).
    void tilt(kit::View& rotation, kit::View& stretch, const TSNCropRotationContext& context,
              bool horizontal) const;
    /// Hands a tilting chain to the photo layer, or a flat one back to the image view.
    void chainDidChange();
    void sendDidCrop();

    gfx::Image m_imageToCrop;
    gfx::Size m_pictureSize;
    gfx::Image m_screenCopy;
    /// Whether the image view shows a copy made for the rest zoom (restCopyOf), given back the
    /// screen copy once the zoom moves.
    bool m_showsRestCopy = false;
    /// Handed to the surround at the first fitting, then dropped.
    TSNCropSurround m_surround;
    std::weak_ptr<TSNCropViewDelegate> m_delegate;
    std::shared_ptr<base::Timer> m_editTimer;
    std::shared_ptr<TSNCropScrollView> m_scrollView;
    std::shared_ptr<TSNCropTranslucencyView> m_translucencyView;
    std::shared_ptr<kit::ImageView> m_backImageView;
    std::shared_ptr<kit::View> m_placeholder;
    std::shared_ptr<TSNCropPhotoLayer> m_photoLayer;
    std::shared_ptr<kit::View> m_rotationX;
    std::shared_ptr<kit::View> m_rotationXScale;
    std::shared_ptr<kit::View> m_rotationY;
    std::shared_ptr<kit::View> m_rotationYScale;
    std::shared_ptr<kit::View> m_rotationZScale;
    std::shared_ptr<TSNCropShapeView> m_shapeView;
    base::DisposeBag m_subscriptions;
};
