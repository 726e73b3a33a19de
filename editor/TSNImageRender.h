#pragma once

// Draws the adjusted screen copy of the photo into a view that fills the photo view. Each
// request is a recipe; its pixels are computed off the main thread on the renderer's serial
// queue and the finished picture is shown on the main thread, in request order. A request that
// a newer one overtakes before its turn comes is skipped (the newer one shows the newer state).
// With background mode off, renderImage computes and shows the picture at once on the calling
// (main) thread.

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Image.h"
#include "platform/imaging/Recipe.h"
#include "platform/kit/View.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TSNImageRender : public std::enable_shared_from_this<TSNImageRender> {
public:
    static std::shared_ptr<TSNImageRender> make();
    TSNImageRender();

    bool enabledBackgroundMode() const { return m_enabledBackgroundMode; }
    void setEnabledBackgroundMode(bool enabled) { m_enabledBackgroundMode = enabled; }

    /// Makes the picture view (replacing an earlier one), adds it to `view` filling it and lays
    /// `view` out. Main thread.
    void presentInView(const std::shared_ptr<kit::View>& view);
    /// The view that shows the pictures (null before presentInView).
    const std::shared_ptr<kit::View>& displayView() const { return m_displayView; }

    /// Renders the recipe's whole extent at `scale` pixels per point and shows it stretched
    /// over the picture view. An empty recipe draws nothing. Main thread.
    void renderImage(const imaging::Recipe& image, double scale);

    /// The picture shown now (null before the first finished render).
    gfx::Image displayedImage() const;
    /// Number of pictures shown so far.
    std::uint64_t displayedCount() const { return m_displayedCount; }

private:
    void show(std::uint64_t sequence, gfx::Image picture);

    bool m_enabledBackgroundMode = true;
    base::DispatchQueue m_renderQueue;
    std::shared_ptr<kit::View> m_displayView;
    /// The number of the newest request; a queued request older than this is skipped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latestRequest;
    std::uint64_t m_latestShown = 0;
    std::uint64_t m_displayedCount = 0;
};
