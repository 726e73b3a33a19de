#pragma once

// The filter thumbnails of the editor's photo: one item per filter of the filters provider, in
// its order ("None" first), each showing the photo's preview through the photo's contrast and
// brightness, that filter and the current blur, with the canvas's elements drawn on top, cut to
// a centred square with rounded corners.
//
// A run (refresh) first renders the processed preview of the photo as it is now; when that is
// pixel-identical to the one the thumbnails on show were made from, nothing more is rendered.
// Otherwise the preview is scaled once to fill the thumbnail square and every filter's
// thumbnail is rendered from it on the worker pool, several at a time; each reaches its item
// on the main queue as soon as it is ready. A new run cancels what the previous one has not
// started, and is never skipped when the previous run was cut short. reset (a new photo)
// brings back the placeholders and forgets the last preview, so the next run renders
// everything again.
//
// Lists, listener calls, refresh and reset belong to the main thread.

#include "adjustments/TSNFilterPreviewItem.h"
#include "adjustments/chain/ITSNImageProcessor.h"

#include "content/filters/TSNFiltersProvider.h"

#include "platform/base/Observable.h"
#include "platform/base/OperationQueue.h"
#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TSNFilterPreviewsProvider : public TSNFiltersProviderListener,
                                  public std::enable_shared_from_this<TSNFilterPreviewsProvider> {
public:
    using Items = std::vector<std::shared_ptr<TSNFilterPreviewItem>>;

    /// The thumbnail's side and corner radius in points, before the screen's scale.
    static constexpr double kThumbnailSide = 60;
    static constexpr double kThumbnailCornerRadius = 7.5;
    static constexpr const char* kQueueName =
        "com.vexora.tessivane.filters.preview.generation.queue";

    /// Tells the adjustment chain how a filter of the list applies to a picture (its filter
    /// file's operations). Idempotent; make() does it, since filters are chosen only from here.
    static void installFilterApplication();

    /// Listens to `filtersProvider`, whose answer (the current filters) arrives on the main
    /// queue after this returns; until then previewItems is empty.
    static std::shared_ptr<TSNFilterPreviewsProvider>
    make(const std::shared_ptr<TSNFiltersProvider>& filtersProvider,
         std::shared_ptr<ITSNImageProcessor> imageProcessor);
    explicit TSNFilterPreviewsProvider(std::shared_ptr<ITSNImageProcessor> imageProcessor);

    /// The published list; observers get it at once and after every change.
    base::Observable<Items>& previewItems() { return m_previewItems; }
    const Items& internalItems() const { return m_internalItems; }
    const std::shared_ptr<ITSNImageProcessor>& imageProcessor() const { return m_imageProcessor; }

    /// Starts a new thumbnail run.
    void refresh() { generateNewPreviews(); }
    /// Every item shows its placeholder again and the next run renders every thumbnail.
    void reset();

    // TSNFiltersProviderListener
    void collectionUpdated(const std::shared_ptr<TSNFiltersCollection>& collection) override;
    /// Replaces the item of a filter that has become available (state 1) and renders its
    /// thumbnail from the current square; any other state, or an id not listed, changes nothing.
    void filterUpdated(const std::shared_ptr<TSNFilter>& filter) override;

    /// New items, one per filter with its placeholder, then a run, then the published list.
    void setPreviewItemsFromFilters(const std::vector<std::shared_ptr<TSNFilter>>& filters);
    void generateNewPreviews();
    /// The task that renders `item`'s thumbnail (`targetSize` and `cornerRadius` in the image
    /// helpers' points) from the square of the moment it runs.
    std::function<void()> makePreviewGenerator(gfx::Size targetSize, double cornerRadius,
                                               const std::shared_ptr<TSNFilterPreviewItem>& item);

    /// Operations waiting or running (0 when the thumbnails are rendered or skipped; the last
    /// ones may still be on their way to the main queue).
    std::size_t pendingOperationCount() const;
    /// Blocks until the operations queued so far have finished. Never on the main thread: the
    /// processor may need it while a thumbnail renders.
    void waitUntilOperationsFinished();
    /// How many thumbnails have been rendered since the provider was made.
    std::size_t renderedThumbnailCount() const;

private:
    base::OperationQueue& imageProcessingQueue();
    static gfx::Size squareSize();
    static double cornerRadius();

    std::shared_ptr<ITSNImageProcessor> m_imageProcessor;
    base::Observable<Items> m_previewItems;
    Items m_internalItems;
    std::unique_ptr<base::OperationQueue> m_imageProcessingQueue;
    /// Raised by reset: thumbnails of an older epoch still on their way are dropped.
    std::uint64_t m_epoch = 0;

    // Shared with the queue's operations.
    mutable std::mutex m_imagesMutex;
    gfx::Image m_croppedImage;
    gfx::Image m_lastProcessedImage;
    /// The latest run; an older run's preparing step changes nothing.
    std::uint64_t m_runNumber = 0;
    std::size_t m_renderedCount = 0;
};
