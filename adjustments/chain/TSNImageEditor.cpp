/*
 * Keeps the photo being edited in several sizes along with the adjustment values, all guarded by
 * m_mutex, and builds imaging recipes from them. setImageToEdit prepares the upright original, a
 * screen-sized recipe and a preview. Each processed method picks a source and a filter stage and
 * runs chain: contrast, then brightness, then the optional filter stage, then blur. A process-wide
 * FilterApplication, under its own mutex, turns an ITSNFilter into a stage. Every setter marks the
 * display as needing a redraw.
 */
#include "adjustments/chain/TSNImageEditor.h"

#include "adjustments/chain/TSNBlurFilter.h"
#include "adjustments/chain/TSNBrightnessFilter.h"
#include "adjustments/chain/TSNContrastFilter.h"
#include "ui/UIImage+TSNTransformations.h"

#include "platform/base/Log.h"
#include "platform/gfx/ImageContext.h"
#include "platform/imaging/GfxBridge.h"
#include "platform/kit/Screen.h"

#include <cmath>
#include <utility>

namespace {

// Function-local statics created on first use and shared by every editor in the process.
std::mutex& applicationMutex() {
    static std::mutex mutex;
    return mutex;
}

TSNImageEditor::FilterApplication& filterApplication() {
    static TSNImageEditor::FilterApplication application;
    return application;
}

// An opaque grey square of kMissingPhotoSide at scale 1, used when the photo is null or cannot be
// turned upright.
gfx::Image missingPhoto() {
    const double side = TSNImageEditor::kMissingPhotoSide;
    gfx::ImageContext context(gfx::Size(side, side), gfx::Opacity::Opaque, 1);
    context.canvas().setFillColor(gfx::Color(1.0 / 3, 1.0 / 3, 1.0 / 3));
    context.canvas().fillRect(gfx::Rect(0, 0, side, side));
    return context.takeImage();
}

imaging::Recipe recipeOf(const gfx::Image& image) {
    return imaging::Recipe(imaging::GfxBridge::fromImage(image));
}

} // namespace

std::shared_ptr<TSNImageEditor> TSNImageEditor::make() {
    return std::make_shared<TSNImageEditor>();
}

TSNImageEditor::TSNImageEditor() {
    // An editor starts with no photo, no filter and the neutral values.
    resetConfigs();
}

void TSNImageEditor::setFilterApplication(FilterApplication application) {
    const std::lock_guard lock(applicationMutex());
    // Affects stages built afterwards; stages already made by stageFor keep their own copy.
    filterApplication() = std::move(application);
}

void TSNImageEditor::resetConfigs() {
    const std::lock_guard lock(m_mutex);
    m_activeFilter.reset();
    m_activeFilterStage = nullptr;
    m_imageToEdit = {};
    m_values = Values{};
}

gfx::Image TSNImageEditor::imageToEdit() const {
    const std::lock_guard lock(m_mutex);
    return m_imageToEdit;
}

void TSNImageEditor::setImageToEdit(const gfx::Image& image) {
    // A null photo goes straight to the grey square; otherwise it is rotated to an upright
    // orientation.
    gfx::Image upright = image.isNull() ? missingPhoto() : image.normalizedUp();
    if (upright.isNull()) {
        base::Log::error("adjustments",
                         "the photo could not be turned upright; using a grey square");
        upright = missingPhoto();
    }
    const kit::Screen& screen = kit::Screen::main();
    // A non-positive screen scale falls back to 1, so processedUIImage never gets scale 0.
    const double screenScale = screen.scale() > 0 ? screen.scale() : 1;
    const gfx::Image screenCopy = tsn_scaledToSizeImage(upright, screen.bounds().size);
    const gfx::Image preview =
        tsn_scaledToSizeImage(upright, gfx::Size(kPreviewSide, kPreviewSide));
    // When scaling returned the photo's own pixels, originalImage reuses the screen recipe instead
    // of converting the same pixels again.
    const bool originalIsScreenCopy = screenCopy.sharesPixelsWith(upright);
    // Scaling and conversion happen before the lock, so the lock is held only for the assignments
    // below.
    imaging::Recipe scaledDown = recipeOf(screenCopy);

    const std::lock_guard lock(m_mutex);
    m_imageToEdit = upright;
    m_original = std::move(upright);
    m_originalIsScreenCopy = originalIsScreenCopy;
    m_scaledDownImage = std::move(scaledDown);
    m_previewImage = preview;
    m_screenScale = screenScale;
}

imaging::Recipe TSNImageEditor::originalImage() const {
    gfx::Image original;
    {
        const std::lock_guard lock(m_mutex);
        if (m_originalIsScreenCopy) {
            // The photo already is the screen copy, so the existing recipe serves as the original.
            return m_scaledDownImage;
        }
        original = m_original;
    }
    // A null original gives an empty recipe.
    return original.isNull() ? imaging::Recipe() : recipeOf(original);
}

imaging::Recipe TSNImageEditor::scaledDownImage() const {
    const std::lock_guard lock(m_mutex);
    return m_scaledDownImage;
}

gfx::Image TSNImageEditor::previewImage() const {
    const std::lock_guard lock(m_mutex);
    return m_previewImage;
}

double TSNImageEditor::screenScale() const {
    const std::lock_guard lock(m_mutex);
    return m_screenScale;
}

std::shared_ptr<const ITSNFilter> TSNImageEditor::activeFilter() const {
    const std::lock_guard lock(m_mutex);
    return m_activeFilter;
}

// The three value getters each read one field through a locked copy of all values.
double TSNImageEditor::blurRadius() const {
    return values().blurRadius;
}

double TSNImageEditor::brightnessValue() const {
    return values().brightnessValue;
}

double TSNImageEditor::contrastValue() const {
    return values().contrastValue;
}

TSNImageEditor::Values TSNImageEditor::values() const {
    const std::lock_guard lock(m_mutex);
    return m_values;
}

void TSNImageEditor::setActiveFilter(std::shared_ptr<const ITSNFilter> filter) {
    {
        const std::lock_guard lock(m_mutex);
        // A filter and a directly set stage are exclusive: setting either one clears the other.
        m_activeFilter = std::move(filter);
        m_activeFilterStage = nullptr;
    }
    setNeedDisplay(true);
}

void TSNImageEditor::setActiveFilterStage(FilterStage stage) {
    {
        const std::lock_guard lock(m_mutex);
        m_activeFilter.reset();
        m_activeFilterStage = std::move(stage);
    }
    setNeedDisplay(true);
}

TSNImageEditor::FilterStage TSNImageEditor::activeStage() const {
    std::shared_ptr<const ITSNFilter> filter;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_activeFilter) {
            // With no filter, this is the directly set stage, which may be empty.
            return m_activeFilterStage;
        }
        filter = m_activeFilter;
    }
    // Built after the lock is released, since stageFor takes the application mutex and the two
    // locks are never held together.
    return stageFor(filter);
}

void TSNImageEditor::setBlurRadius(double radius) {
    {
        const std::lock_guard lock(m_mutex);
        // A non-finite radius becomes 0, which the blur stage treats as no blur.
        m_values.blurRadius = std::isfinite(radius) ? radius : 0;
    }
    setNeedDisplay(true);
}

void TSNImageEditor::setBrightnessValue(double value) {
    {
        const std::lock_guard lock(m_mutex);
        // A non-finite value falls back to 0.5, the neutral tool value; contrast below does the
        // same.
        m_values.brightnessValue = std::isfinite(value) ? value : 0.5;
    }
    setNeedDisplay(true);
}

void TSNImageEditor::setContrastValue(double value) {
    {
        const std::lock_guard lock(m_mutex);
        m_values.contrastValue = std::isfinite(value) ? value : 0.5;
    }
    setNeedDisplay(true);
}

std::optional<imaging::Recipe> TSNImageEditor::chain(const imaging::Recipe& input,
                                                     const Values& values,
                                                     const FilterStage* filter, double blurScale) {
    TSNContrastFilter contrast;
    contrast.inputImage = input;
    contrast.inputContrast = values.contrastValue;

    TSNBrightnessFilter brightness;
    // Each stage's output feeds the next; an empty input stays empty all the way through.
    brightness.inputImage = contrast.outputImage();
    brightness.inputBrightness = values.brightnessValue;

    TSNBlurFilter blur;
    blur.inputImage = brightness.outputImage();
    // blurScale widens the radius for larger sources: radius 4 on a source 4 times wider than the
    // screen copy becomes 16.
    blur.inputRadius = values.blurRadius * blurScale;
    // A null pointer or an empty stage skips filtering; a stage that yields nothing makes the
    // whole chain yield nothing.
    if (filter && *filter) {
        std::optional<imaging::Recipe> filtered = (*filter)(blur.inputImage);
        if (!filtered) {
            return std::nullopt;
        }
        blur.inputImage = std::move(*filtered);
    }
    return blur.outputImage();
}

TSNImageEditor::FilterStage
TSNImageEditor::stageFor(const std::shared_ptr<const ITSNFilter>& filter) const {
    if (!filter) {
        return {};
    }
    FilterApplication application;
    {
        const std::lock_guard lock(applicationMutex());
        // Copied under the lock, so the stage below uses this application even if another thread
        // replaces it later.
        application = filterApplication();
    }
    if (!application) {
        // With no application installed, any filter leaves the image unchanged.
        return [](const imaging::Recipe& image) { return std::optional<imaging::Recipe>(image); };
    }
    // The stage holds the filter's shared pointer, keeping the filter alive as long as the stage
    // exists.
    return [filter, application = std::move(application)](const imaging::Recipe& image) {
        return application(*filter, image);
    };
}

imaging::Recipe TSNImageEditor::processedImage() const {
    return processedImage(scaledDownImage());
}

imaging::Recipe TSNImageEditor::processedImage(const imaging::Recipe& image) const {
    const FilterStage stage = activeStage();
    // A filter stage that yields nothing gives an empty recipe.
    return chain(image, values(), &stage).value_or(imaging::Recipe());
}

std::optional<imaging::Recipe>
TSNImageEditor::processedImage(const imaging::Recipe& image,
                               const std::shared_ptr<const ITSNFilter>& filter) const {
    const FilterStage stage = stageFor(filter);
    // Unlike the other processed methods, this one passes the filter's failure on as nullopt.
    return chain(image, values(), &stage);
}

imaging::Recipe TSNImageEditor::processedImageWithoutFilter() const {
    // No filter stage at all, even if a filter or stage is active.
    return chain(scaledDownImage(), values(), nullptr).value_or(imaging::Recipe());
}

imaging::Recipe TSNImageEditor::processedOriginalImage() const {
    const imaging::Recipe original = originalImage();
    double blurScale = 1;
    Values current;
    {
        const std::lock_guard lock(m_mutex);
        // The blur radius is tuned on the screen copy, so it is scaled by the width ratio: a
        // 750-wide copy of a 3000-wide original gives 4.0. A zero width on either side keeps 1.
        const int copyWidth = m_scaledDownImage.extent().rect().width;
        const int fullWidth = original.extent().rect().width;
        if (copyWidth > 0 && fullWidth > 0) {
            blurScale = static_cast<double>(fullWidth) / copyWidth;
        }
        current = m_values;
    }
    // activeStage locks m_mutex itself, so it runs after the block above releases it.
    const FilterStage stage = activeStage();
    return chain(original, current, &stage, blurScale).value_or(imaging::Recipe());
}

std::optional<gfx::PixelBuffer> TSNImageEditor::processedUIPixels() const {
    // Renders the full-resolution result; nullopt when rendering fails.
    return imaging::GfxBridge::renderToGfx(processedOriginalImage());
}

gfx::Image TSNImageEditor::processedUIImage() const {
    auto pixels = processedUIPixels();
    // Tagged with the screen scale from setImageToEdit; an empty image when rendering failed.
    return pixels ? gfx::Image(std::move(*pixels), screenScale()) : gfx::Image();
}
