#pragma once

// A picture shown in an image view at the view's size, through a copy resampled once off the
// main thread.
//
// Drawing a large picture into a small box resamples all of its pixels on every frame: a
// 600 x 2400 banner fitted into 108 x 432 points costs over 20 ms a frame while the box grows
// in. Instead the owner hands the picture over (`setPicture`) and, from its layout, says how
// large the view is (`fitTo`); a worker of the pool resamples the picture once to that size in
// pixels (points x the screen's scale), and the copy comes back to the main thread into the view.
// Every later frame draws the ready copy, pixel for pixel or under a layer transform, never the
// full picture.
//
// A picture no larger than the view in pixels is shown as it is, at once: enlarging it costs a
// frame no more than the view's own pixels. While a copy is being made the view shows the copy
// of the same picture for its previous size, or nothing (never the full picture). A copy that
// cannot be made (memory) leaves the picture itself shown, with one log line.
//
// Only the latest request counts: one copy is made at a time, a copy of an older picture or for
// an older size is dropped when it arrives (and the latest one asked for), and nothing arrives
// once the owner is gone. The worker holds the picture (immutable pixels, shared between threads
// safely) and a weak handle, never the view or its owner. Main thread, except
// `makeDisplayPictureCopy`.

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ImageView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DisplayPicture {
public:
    /// Runs on the main thread each time the view comes to show what it should (see `isReady`).
    using ReadyHandler = std::function<void()>;

    explicit DisplayPicture(std::weak_ptr<kit::ImageView> view);
    ~DisplayPicture();
    DisplayPicture(const DisplayPicture&) = delete;
    DisplayPicture& operator=(const DisplayPicture&) = delete;

    /// The picture as handed over (full size).
    const gfx::Image& picture() const { return m_picture; }
    void setPicture(gfx::Image picture);
    /// The view's size in points and the screen's scale. A size with no pixels shows nothing.
    void fitTo(gfx::Size points, double scale);
    /// True when the view shows what it should for the latest picture and size: nothing for no
    /// picture, the picture itself when it is no larger than the view, else its copy.
    bool isReady() const { return m_ready; }
    void setReadyHandler(ReadyHandler handler) { m_readyHandler = std::move(handler); }

    /// The queue copies are made on (nullopt: the pool's high-priority global queue). Tests hold
    /// a suspended queue here to catch a view before its copy is ready. Main thread.
    static void setWorkQueue(std::optional<base::DispatchQueue> queue);

private:
    struct PixelSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };
    /// Shared with the workers as a weak handle: gone with its owner.
    struct Anchor {
        DisplayPicture* owner = nullptr;
    };

    PixelSize wantedPixels() const;
    void update();
    void request(PixelSize pixels);
    void arrived(std::uint64_t generation, PixelSize pixels, const gfx::Image& copy);
    void show(const gfx::Image& image);
    void becomeReady();

    std::weak_ptr<kit::ImageView> m_view;
    std::shared_ptr<Anchor> m_anchor;
    gfx::Image m_picture;
    gfx::Size m_points;
    double m_scale = 1;
    /// Bumped by each new picture: copies of an older one are dropped.
    std::uint64_t m_generation = 0;
    /// The copy in the view (of the current picture) and its size; the copy being made.
    gfx::Image m_copy;
    PixelSize m_copyPixels;
    std::optional<PixelSize> m_makingPixels;
    bool m_ready = true;
    ReadyHandler m_readyHandler;
};

/// `picture` with its orientation applied, resampled to `width` x `height` pixels (as a canvas
/// draws it scaled, with the default interpolation) and marked with `scale`; null for a null
/// picture, a size without pixels or when memory runs out. Any thread.
gfx::Image makeDisplayPictureCopy(const gfx::Image& picture, int width, int height, double scale);
