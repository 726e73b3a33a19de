/*
 * Shows adjusted recipes in a display view that fills its host. Rendering happens either at once
 * on the calling thread or, in background mode, on a serial queue, with the result shown on the
 * main queue. Each request takes a number from a shared counter. Queued work that a newer request
 * has overtaken is skipped, and show() refuses anything older than what it last showed.
 */
#include "editor/TSNImageRender.h"

#include "platform/imaging/GfxBridge.h"
#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/Layer.h"

std::shared_ptr<TSNImageRender> TSNImageRender::make() {
    return std::make_shared<TSNImageRender>();
}

TSNImageRender::TSNImageRender()
    : m_renderQueue(base::DispatchQueue::makeSerial("tessivane.photo-render", base::QueueStart::Active,
                                                    base::QueuePriority::High)),
      m_latestRequest(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void TSNImageRender::presentInView(const std::shared_ptr<kit::View>& view) {
    if (m_displayView) {
        m_displayView->removeFromSuperview();
    }
    // The display view is made even without a host, so show() always has a target.
    m_displayView = kit::View::make(view ? view->bounds() : gfx::Rect());
    m_displayView->setUserInteractionEnabled(false);
    m_displayView->setOpaque(false);
    m_displayView->layer()->setContentsGravity(kit::ContentsGravity::Resize);
    if (!view) {
        return;
    }
    view->addSubview(m_displayView);
    kit::makeConstraints(*m_displayView, [&](kit::ConstraintMaker& make) {
        make.edges().equalTo(view);
    });
    view->layoutIfNeeded();
}

void TSNImageRender::renderImage(const imaging::Recipe& image, double scale) {
    if (image.extent().isEmpty() || image.extent().isInfinite()) {
        return;
    }
    const std::uint64_t sequence = ++*m_latestRequest;
    if (!m_enabledBackgroundMode) {
        show(sequence, imaging::GfxBridge::toImage(image.render(), scale));
        return;
    }
    std::weak_ptr<TSNImageRender> weakSelf = weak_from_this();
    m_renderQueue.async([weakSelf, image, scale, sequence, latest = m_latestRequest] {
        // For example, if requests 5 and 6 are queued while 4 renders, the counter reads 6 when 5
        // starts, so only 6 renders.
        if (latest->load() != sequence || weakSelf.expired()) {
            return; // overtaken by a newer request, or the renderer is gone
        }
        gfx::Image picture = imaging::GfxBridge::toImage(image.render(), scale);
        base::DispatchQueue::main().async([weakSelf, sequence, picture = std::move(picture)] {
            if (const auto self = weakSelf.lock()) {
                self->show(sequence, picture);
            }
        });
    });
}

void TSNImageRender::show(std::uint64_t sequence, gfx::Image picture) {
    // An equal sequence passes. A null picture leaves the shown one in place.
    if (sequence < m_latestShown || picture.isNull()) {
        return;
    }
    m_latestShown = sequence;
    ++m_displayedCount;
    if (m_displayView) {
        m_displayView->layer()->setContents(std::move(picture));
    }
}

gfx::Image TSNImageRender::displayedImage() const {
    return m_displayView ? m_displayView->layer()->contents() : gfx::Image();
}
