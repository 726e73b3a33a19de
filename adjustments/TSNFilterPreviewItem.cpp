/*
 * Keeps a filter's name and current thumbnail, starting from the filter's named placeholder, and
 * passes each new thumbnail to its observer while that observer is still alive.
 */
#include "adjustments/TSNFilterPreviewItem.h"

#include "platform/kit/NamedImage.h"

TSNFilterPreviewItem::TSNFilterPreviewItem(std::shared_ptr<const ITSNFilter> filter)
    : m_filter(std::move(filter)), m_title(m_filter ? m_filter->filterName() : std::string()),
      m_previewImage(placeholderFor(m_filter.get())) {}

gfx::Image TSNFilterPreviewItem::placeholderFor(const ITSNFilter* filter) {
    return filter ? kit::imageNamed(filter->preview()) : gfx::Image();
}

void TSNFilterPreviewItem::setPreviewImage(const gfx::Image& image) {
    m_previewImage = image;
    if (const auto observer = m_observer.lock()) {
        observer->previewUpdatedForItem(*this);
    }
}
