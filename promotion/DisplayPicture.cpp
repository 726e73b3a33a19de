/*
 * Shows a picture in a weakly held view through a copy resampled off the main thread for the
 * view's current pixel size. setPicture and fitTo both funnel into update, which shows the
 * picture, a ready copy, or the previous copy while at most one request runs. A request captures
 * the picture, a generation and the size, then posts the result back through a weak anchor to
 * arrived. arrived keeps only a result matching the current generation and size, then calls update
 * again.
 */
#include "promotion/DisplayPicture.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* kDisplayPictureLog = "promotion";

std::optional<base::DispatchQueue>& displayPictureWorkQueue() {
    // The queue is allocated once and never destroyed, so it stays usable even during static
    // destruction.
    static auto* queue = new std::optional<base::DispatchQueue>();
    return *queue;
}

} // namespace

gfx::Image makeDisplayPictureCopy(const gfx::Image& picture, int width, int height, double scale) {
    if (picture.isNull() || width <= 0 || height <= 0) {
        return {};
    }
    const gfx::Image upright = picture.normalizedUp();
    if (upright.isNull()) {
        return {};
    }
    const gfx::Image copy = upright.resized(width, height, gfx::InterpolationQuality::Default);
    return copy.isNull() ? gfx::Image() : copy.withScale(scale);
}

void DisplayPicture::setWorkQueue(std::optional<base::DispatchQueue> queue) {
    TSN_ASSERT_MAIN_THREAD();
    displayPictureWorkQueue() = std::move(queue);
}

DisplayPicture::DisplayPicture(std::weak_ptr<kit::ImageView> view)
    : m_view(std::move(view)), m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

// The anchor goes with the owner: a copy still being made finds no one when it arrives.
DisplayPicture::~DisplayPicture() = default;

void DisplayPicture::setPicture(gfx::Image picture) {
    TSN_ASSERT_MAIN_THREAD();
    m_picture = std::move(picture);
    // The bumped generation makes any copy still in flight for the old picture get dropped when it
    // arrives.
    ++m_generation;
    m_copy = {};
    m_copyPixels = {};
    show({});
    // Clearing m_ready after update's earlier state means the ready handler fires again once the
    // new picture is shown.
    m_ready = false;
    update();
}

void DisplayPicture::fitTo(gfx::Size points, double scale) {
    TSN_ASSERT_MAIN_THREAD();
    // A non-finite or non-positive scale counts as 1. An unchanged size and scale do nothing.
    const double usable = std::isfinite(scale) && scale > 0 ? scale : 1;
    if (points == m_points && usable == m_scale) {
        return;
    }
    m_points = points;
    m_scale = usable;
    update();
}

DisplayPicture::PixelSize DisplayPicture::wantedPixels() const {
    const auto side = [this](double points) {
        // 108 points at scale 3 give 324 pixels. A side below 1 or at least 2^20 becomes 0,
        // meaning no usable size.
        const double pixels = std::round(points * m_scale);
        return std::isfinite(pixels) && pixels >= 1 && pixels < 1 << 20 ? static_cast<int>(pixels)
                                                                        : 0;
    };
    return {side(m_points.width), side(m_points.height)};
}

void DisplayPicture::update() {
    if (m_picture.isNull()) {
        show({});
        becomeReady();
        return;
    }
    const PixelSize wanted = wantedPixels();
    if (wanted.width == 0 || wanted.height == 0) {
        // No size yet (or an empty view): nothing to show, nothing to make.
        show({});
        m_ready = false;
        return;
    }
    if (m_picture.uprightPixelWidth() <= wanted.width &&
        m_picture.uprightPixelHeight() <= wanted.height) {
        show(m_picture);
        becomeReady();
        return;
    }
    if (!m_copy.isNull() && m_copyPixels == wanted) {
        show(m_copy);
        becomeReady();
        return;
    }
    // The copy for the previous size stays in the view until the new one arrives.
    show(m_copy);
    m_ready = false;
    // While a request runs no other starts; its arrival calls update, which asks for the size
    // wanted by then.
    if (!m_makingPixels) {
        request(wanted);
    }
}

void DisplayPicture::request(PixelSize pixels) {
    m_makingPixels = pixels;
    const auto queue =
        displayPictureWorkQueue().value_or(base::DispatchQueue::global(base::QueuePriority::High));
    std::weak_ptr<Anchor> anchor = m_anchor;
    // The worker gets the picture, generation, size and scale by value, and reaches the owner only
    // through the weak anchor.
    queue.async([anchor, picture = m_picture, generation = m_generation, pixels,
                 scale = m_scale]() mutable {
        gfx::Image copy = makeDisplayPictureCopy(picture, pixels.width, pixels.height, scale);
        // The full picture is let go here, on the worker, not on the main thread.
        picture = {};
        base::DispatchQueue::main().async(
            [owner = std::move(anchor), generation, pixels, copy = std::move(copy)] {
                if (const auto alive = owner.lock()) {
                    alive->owner->arrived(generation, pixels, copy);
                }
            });
    });
}

void DisplayPicture::arrived(std::uint64_t generation, PixelSize pixels, const gfx::Image& copy) {
    // Cleared first, so the update below can start a new request.
    m_makingPixels.reset();
    if (generation == m_generation && pixels == wantedPixels()) {
        // A null copy for the current request shows the full picture and makes the view ready.
        if (copy.isNull()) {
            base::Log::warning(kDisplayPictureLog,
                               "no display-sized copy of a picture could be made; drawing it "
                               "at full size");
            show(m_picture);
            becomeReady();
            return;
        }
        m_copy = copy;
        m_copyPixels = pixels;
    }
    // A stale copy asks again for what is wanted now (or shows the fresh one).
    update();
}

void DisplayPicture::show(const gfx::Image& image) {
    const auto view = m_view.lock();
    // Replacing the view's image is skipped when it already shows the same pixels.
    if (view && !view->image().sharesPixelsWith(image)) {
        view->setImage(image);
    }
}

void DisplayPicture::becomeReady() {
    // The handler runs only on a change from not ready to ready.
    if (m_ready) {
        return;
    }
    m_ready = true;
    if (m_readyHandler) {
        m_readyHandler();
    }
}
