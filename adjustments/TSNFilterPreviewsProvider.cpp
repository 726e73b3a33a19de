#include "adjustments/TSNFilterPreviewsProvider.h"

#include "adjustments/chain/TSNImageEditor.h"
#include "ui/UIImage+Compare.h"
#include "ui/UIImage+TSNTransformations.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ScreenScale.h"

#include <algorithm>

void TSNFilterPreviewsProvider::installFilterApplication() {
    TSNImageEditor::setFilterApplication(
        [](const ITSNFilter& filter, const imaging::Recipe& image) {
            return filter.processedImage(image);
        });
}

std::shared_ptr<TSNFilterPreviewsProvider>
TSNFilterPreviewsProvider::make(const std::shared_ptr<TSNFiltersProvider>& filtersProvider,
                                std::shared_ptr<ITSNImageProcessor> imageProcessor) {
    installFilterApplication();
    auto provider = std::make_shared<TSNFilterPreviewsProvider>(std::move(imageProcessor));
    if (filtersProvider) {
        filtersProvider->addListener(provider);
    }
    return provider;
}

TSNFilterPreviewsProvider::TSNFilterPreviewsProvider(std::shared_ptr<ITSNImageProcessor> imageProcessor)
    : m_imageProcessor(std::move(imageProcessor)),
      // The preparing step runs first (every thumbnail depends on it); the thumbnails then
      // share the worker pool.
      m_imageProcessingQueue(
          std::make_unique<base::OperationQueue>(kQueueName, base::QueuePriority::High)) {}

base::OperationQueue& TSNFilterPreviewsProvider::imageProcessingQueue() {
    return *m_imageProcessingQueue;
}

// The helpers draw at the screen's scale and the rounded corners at scale 1: a square of
// 60 x scale points keeps the thumbnail sharp on every screen.
gfx::Size TSNFilterPreviewsProvider::squareSize() {
    const double side = kThumbnailSide * gfx::mainScreenScale();
    return {side, side};
}

double TSNFilterPreviewsProvider::cornerRadius() {
    return kThumbnailCornerRadius * gfx::mainScreenScale();
}

std::size_t TSNFilterPreviewsProvider::pendingOperationCount() const {
    return m_imageProcessingQueue->operationCount();
}

void TSNFilterPreviewsProvider::waitUntilOperationsFinished() {
    m_imageProcessingQueue->waitUntilAllOperationsAreFinished();
}

std::size_t TSNFilterPreviewsProvider::renderedThumbnailCount() const {
    const std::lock_guard lock(m_imagesMutex);
    return m_renderedCount;
}

void TSNFilterPreviewsProvider::reset() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_epoch;
    m_imageProcessingQueue->cancelAllOperations();
    {
        // Forgetting the last preview makes the next run render again, even when the new photo
        // happens to look exactly like the old one.
        const std::lock_guard lock(m_imagesMutex);
        m_lastProcessedImage = {};
    }
    for (const auto& item : m_internalItems) {
        item->setPreviewImage(TSNFilterPreviewItem::placeholderFor(item->filter().get()));
    }
}

void TSNFilterPreviewsProvider::collectionUpdated(
    const std::shared_ptr<TSNFiltersCollection>& collection) {
    TSN_ASSERT_MAIN_THREAD();
    {
        const std::lock_guard lock(m_imagesMutex);
        m_lastProcessedImage = {};
    }
    setPreviewItemsFromFilters(collection ? collection->filters()
                                          : std::vector<std::shared_ptr<TSNFilter>>());
}

void TSNFilterPreviewsProvider::setPreviewItemsFromFilters(
    const std::vector<std::shared_ptr<TSNFilter>>& filters) {
    TSN_ASSERT_MAIN_THREAD();
    Items items;
    items.reserve(filters.size());
    for (const auto& filter : filters) {
        if (filter) {
            items.push_back(std::make_shared<TSNFilterPreviewItem>(filter));
        }
    }
    m_internalItems = std::move(items);
    refresh();
    m_previewItems.set(m_internalItems);
}

void TSNFilterPreviewsProvider::filterUpdated(const std::shared_ptr<TSNFilter>& filter) {
    TSN_ASSERT_MAIN_THREAD();
    if (!filter || filter->itemState() != TSNItemStateAvailable) {
        return;
    }
    const auto found = std::find_if(m_internalItems.begin(), m_internalItems.end(),
                                    [&filter](const std::shared_ptr<TSNFilterPreviewItem>& item) {
                                        return item->filter() && item->filter()->id() == filter->id();
                                    });
    if (found == m_internalItems.end()) {
        return;
    }
    auto item = std::make_shared<TSNFilterPreviewItem>(filter);
    Items items = m_internalItems;
    items[static_cast<std::size_t>(found - m_internalItems.begin())] = item;
    imageProcessingQueue().addOperationWithBlock(
        makePreviewGenerator(squareSize(), cornerRadius(), item));
    m_internalItems = items;
    m_previewItems.set(std::move(items));
}

void TSNFilterPreviewsProvider::generateNewPreviews() {
    TSN_ASSERT_MAIN_THREAD();
    base::OperationQueue& queue = imageProcessingQueue();
    // A run that has not finished leaves thumbnails unrendered: the last preview then no longer
    // describes what is on show, and the new run must not be skipped because of it.
    const bool previousRunUnfinished = queue.operationCount() > 0;
    queue.cancelAllOperations();
    std::uint64_t run = 0;
    {
        const std::lock_guard lock(m_imagesMutex);
        run = ++m_runNumber;
        if (previousRunUnfinished) {
            m_lastProcessedImage = {};
        }
    }

    const gfx::Size side = squareSize();
    const double radius = cornerRadius();
    const std::weak_ptr<TSNFilterPreviewsProvider> weakSelf = weak_from_this();
    const std::shared_ptr<ITSNImageProcessor> processor = m_imageProcessor;
    // This run's thumbnails, filled before the preparing step is queued.
    const auto thumbnails = std::make_shared<std::vector<std::weak_ptr<base::Operation>>>();
    // The preparing step holds the provider only to read and store its pictures: it does
    // nothing once the provider is gone.
    auto prepare = base::BlockOperation::make([weakSelf, processor, thumbnails, side,
                                               run](const base::Operation& operation) {
        if (operation.isCancelled() || !processor || weakSelf.expired()) {
            return;
        }
        const gfx::Image source = processor->originalImage();
        const gfx::Image processed = processor->processedPreviewImage();
        gfx::Image last;
        {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            const std::lock_guard lock(self->m_imagesMutex);
            if (run != self->m_runNumber) {
                return; // a newer run has taken over
            }
            last = self->m_lastProcessedImage;
        }
        if (tsn_isEqualToImage(processed, last)) {
            // The thumbnails on show were made from this very picture.
            for (const auto& weakThumbnail : *thumbnails) {
                if (const auto thumbnail = weakThumbnail.lock()) {
                    thumbnail->cancel();
                }
            }
            return;
        }
        gfx::Image cropped;
        if (!source.isNull()) {
            const gfx::Size size = source.size();
            const double rw = size.width / side.width;
            const double rh = size.height / side.height;
            const gfx::Size filled = rw > rh ? gfx::Size(size.width / rh, side.height)
                                             : gfx::Size(side.width, size.height / rw);
            cropped = tsn_imageResizedToSize(source, filled);
        }
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        const std::lock_guard lock(self->m_imagesMutex);
        if (run != self->m_runNumber) {
            return;
        }
        self->m_lastProcessedImage = processed;
        self->m_croppedImage = cropped;
    });
    for (const auto& item : m_internalItems) {
        auto thumbnail = base::BlockOperation::make(makePreviewGenerator(side, radius, item));
        thumbnail->addDependency(prepare);
        thumbnails->push_back(thumbnail);
        queue.addOperation(thumbnail);
    }
    queue.addOperation(prepare);
}

std::function<void()>
TSNFilterPreviewsProvider::makePreviewGenerator(gfx::Size targetSize, double cornerRadius,
                                                const std::shared_ptr<TSNFilterPreviewItem>& item) {
    const std::weak_ptr<TSNFilterPreviewsProvider> weakSelf = weak_from_this();
    const std::shared_ptr<ITSNImageProcessor> processor = m_imageProcessor;
    const std::uint64_t epoch = m_epoch;
    return [weakSelf, processor, item, targetSize, cornerRadius, epoch] {
        if (!processor || !item) {
            return;
        }
        gfx::Image cropped;
        {
            // The provider is held only while the square is read: the rendering below must not
            // keep it (it would then end on this worker when the editor goes meanwhile).
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            const std::lock_guard lock(self->m_imagesMutex);
            cropped = self->m_croppedImage;
        }
        // No photo yet, or the filter gave nothing: the item keeps its thumbnail.
        const gfx::Image image = processor->processImage(cropped, item->filter());
        if (image.isNull()) {
            return;
        }
        const gfx::Size size = image.size();
        const gfx::Image square = tsn_imageCroppedToRect(
            image, gfx::Rect((size.width - targetSize.width) / 2,
                             (size.height - targetSize.height) / 2, targetSize.width,
                             targetSize.height));
        const gfx::Image rounded = tsn_imageWithRoundedCorners(square, cornerRadius);
        if (const auto self = weakSelf.lock()) {
            const std::lock_guard lock(self->m_imagesMutex);
            ++self->m_renderedCount;
        }
        base::DispatchQueue::main().async([weakSelf, item, rounded, epoch] {
            const auto owner = weakSelf.lock();
            // A thumbnail rendered before a reset shows the previous photo: it is dropped.
            if (owner && owner->m_epoch == epoch) {
                item->setPreviewImage(rounded);
            }
        });
    };
}
