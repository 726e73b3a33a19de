#pragma once

// The photo's adjustment model. It keeps the photo in three sizes (full size, fitted into the
// screen, fitted into 300 x 300 points for the filter thumbnails) with the user's adjustment
// values, and describes on demand the chain contrast -> brightness -> filter -> blur over any
// of them as an image recipe. Pixels are computed only when a recipe is rendered, on the thread
// that renders it.
//
// Every evaluation copies the values it needs under the model's lock and builds its own stage
// objects, so evaluations on several threads never share anything mutable, and the full-size
// evaluation scales its blur radius without touching the stored one.
//
// Setters and setImageToEdit run on the main thread (they notify observers of needDisplay);
// the evaluations run on any thread.

#include "platform/base/Observable.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/Recipe.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ITSNFilter;

class TSNImageEditor {
public:
    /// The blur tool's largest radius (its slider value 1 x 15).
    static constexpr double kMaxBlurRadius = 15;
    /// The side of the square that stands in for a missing photo, in pixels.
    static constexpr int kMissingPhotoSide = 2048;
    /// The preview (filter thumbnails) is fitted into this many points.
    static constexpr double kPreviewSide = 300;

    /// A filter stage: the image with a filter applied, or nothing when the filter gives nothing.
    using FilterStage = std::function<std::optional<imaging::Recipe>(const imaging::Recipe&)>;
    /// How a filter object becomes a stage (the filter interface lives with the filter list).
    using FilterApplication =
        std::function<std::optional<imaging::Recipe>(const ITSNFilter&, const imaging::Recipe&)>;

    /// The values of one evaluation.
    struct Values {
        double contrastValue = 0.5;
        double brightnessValue = 0.5;
        double blurRadius = 0;
    };

    static std::shared_ptr<TSNImageEditor> make();
    TSNImageEditor();

    /// Sets how filters are applied, for every model (the application sets it at start). Until
    /// then an active filter passes the image through unchanged.
    static void setFilterApplication(FilterApplication application);

    /// No filter, neutral brightness and contrast, no blur; clears imageToEdit. Does not raise
    /// needDisplay. The three sizes stay until the next setImageToEdit.
    void resetConfigs();

    /// The photo as handed in (orientation applied); null after resetConfigs.
    gfx::Image imageToEdit() const;
    /// Stores the photo upright and makes its three sizes. A null image stands for a
    /// 2048 x 2048 pixel dark grey square. Does not raise needDisplay. Main thread.
    void setImageToEdit(const gfx::Image& image);

    /// The full-size photo. Its float pixels are made on each call and live only as long as the
    /// recipe (16 bytes a pixel: 50 MB for 2048 x 1536), so that they are not kept while the
    /// photo is only shown; the final picture asks for it on a worker.
    imaging::Recipe originalImage() const;
    /// The photo fitted into the main screen's bounds (points) without enlarging, at the
    /// screen's scale.
    imaging::Recipe scaledDownImage() const;
    /// The same fitted into 300 x 300 points.
    gfx::Image previewImage() const;
    /// The screen's scale when the photo was set (pixels per point of the screen copy and of the
    /// full-size composite).
    double screenScale() const;

    std::shared_ptr<const ITSNFilter> activeFilter() const;
    double blurRadius() const;
    double brightnessValue() const;
    double contrastValue() const;
    Values values() const;

    /// Each stores its value and raises needDisplay. Main thread.
    void setActiveFilter(std::shared_ptr<const ITSNFilter> filter);
    /// A filter given directly as its stage (a filter file's operations, say); clears
    /// activeFilter(). An empty stage means no filter. Raises needDisplay. Main thread.
    void setActiveFilterStage(FilterStage stage);
    void setBlurRadius(double radius);
    void setBrightnessValue(double value);
    void setContrastValue(double value);

    /// The redraw pulse: set to true by every setter; observers hear every assignment.
    base::Observable<bool>& needDisplay() { return m_needDisplay; }
    void setNeedDisplay(bool value) { m_needDisplay.set(value); }

    /// The chain on the screen copy with the active filter: what the photo view shows.
    imaging::Recipe processedImage() const;
    /// The chain on any image with the active filter. A filter that gives nothing leaves the
    /// blur stage without input: the result is the empty image.
    imaging::Recipe processedImage(const imaging::Recipe& image) const;
    /// The chain with `filter` in place of the active one (null: no filter stage); nothing when
    /// the filter gives nothing.
    std::optional<imaging::Recipe>
    processedImage(const imaging::Recipe& image,
                   const std::shared_ptr<const ITSNFilter>& filter) const;
    /// The chain on the screen copy without a filter stage.
    imaging::Recipe processedImageWithoutFilter() const;
    /// The chain on the full-size photo, its blur radius scaled by the full width over the
    /// screen copy's width. blurRadius() is left as it is.
    imaging::Recipe processedOriginalImage() const;
    /// processedOriginalImage rendered, at the screen's scale, orientation up. Any thread.
    gfx::Image processedUIImage() const;
    /// The pixels of processedUIImage, for a caller that goes on drawing on them (the final
    /// picture's elements); nothing when the chain gives nothing. Any thread.
    std::optional<gfx::PixelBuffer> processedUIPixels() const;

    /// The chain itself: contrast, brightness, the filter stage when given, blur (radius x
    /// blurScale). Nothing when the filter stage gives nothing.
    static std::optional<imaging::Recipe> chain(const imaging::Recipe& input, const Values& values,
                                                const FilterStage* filter, double blurScale = 1);

private:
    FilterStage stageFor(const std::shared_ptr<const ITSNFilter>& filter) const;
    /// The stage of the active filter (null when there is none).
    FilterStage activeStage() const;

    mutable std::mutex m_mutex;
    gfx::Image m_imageToEdit;
    /// The upright photo (shares its pixels with m_imageToEdit; kept by resetConfigs).
    gfx::Image m_original;
    /// The screen copy is the photo itself (a photo no larger than the screen).
    bool m_originalIsScreenCopy = false;
    imaging::Recipe m_scaledDownImage;
    gfx::Image m_previewImage;
    double m_screenScale = 1;
    std::shared_ptr<const ITSNFilter> m_activeFilter;
    FilterStage m_activeFilterStage;
    Values m_values;
    base::Observable<bool> m_needDisplay{false};
};
