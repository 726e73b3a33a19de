// The filter thumbnails: runs, skipped runs, reset, single filter updates, the filter tool and
// its cells, and the real road through the adjustment chain with the shipped filters.

#include "tests/adjustments/FilterTestSupport.h"
#include "tests/support/Settle.h"
#include "tests/tools/ToolsTestSupport.h"

#include "adjustments/TSNFilterCell.h"
#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNFilterToolView.h"
#include "adjustments/TSNImageProcessor.h"
#include "adjustments/chain/TSNImageEditor.h"

#include "analytics/ScopedRecordingAnalytics.h"
#include "content/filters/TSNFiltersCollection.h"
#include "editor/TSNImageEditorView.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Stands in for the editor's processor: the photo's preview and its processed form are set by
/// the test; processImage tints the image by the filter's id so thumbnails tell filters apart.
class FakeImageProcessor : public ITSNImageProcessor {
public:
    gfx::Image processImage(const gfx::Image& image,
                            const std::shared_ptr<const ITSNFilter>& filter) override {
        if (image.isNull()) {
            return {};
        }
        const std::uint64_t id = filter ? filter->id() : 99;
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_gateOpen; });
        ++m_processed;
        if (m_failingIds.count(id) != 0) {
            return {};
        }
        const double shade = static_cast<double>(id % 10) / 10.0;
        return kittest::solidImage(image.pixelWidth(), image.pixelHeight(),
                                   gfx::Color(shade, 0.5, 1 - shade), image.scale());
    }
    gfx::Image originalImage() override {
        const std::lock_guard lock(m_mutex);
        return m_original;
    }
    gfx::Image processedImage() override { return {}; }
    gfx::Image processedPreviewImage() override {
        const std::lock_guard lock(m_mutex);
        return m_processedPreview;
    }

    void setPhoto(const gfx::Image& original, const gfx::Image& processedPreview) {
        const std::lock_guard lock(m_mutex);
        m_original = original;
        m_processedPreview = processedPreview;
    }
    void failFilter(std::uint64_t id) {
        const std::lock_guard lock(m_mutex);
        m_failingIds.insert(id);
    }
    /// Holds every thumbnail render at its start until the gate opens again.
    void setGateOpen(bool open) {
        const std::lock_guard lock(m_mutex);
        m_gateOpen = open;
        m_changed.notify_all();
    }
    /// Waits until a render has started (the run's preparing step is then over).
    bool waitForARender() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock,
                                  std::chrono::duration<double>(testsupport::kWorkLimitSeconds),
                                  [this] { return m_entered > 0; });
    }
    int processedCount() {
        const std::lock_guard lock(m_mutex);
        return m_processed;
    }

private:
    std::mutex m_mutex;
    gfx::Image m_original;
    gfx::Image m_processedPreview;
    std::set<std::uint64_t> m_failingIds;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    int m_entered = 0;
    int m_processed = 0;
};

/// Whether two pictures have the same pixels.
bool samePicture(const gfx::Image& a, const gfx::Image& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull();
    }
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           a.toRGBA8(gfx::AlphaMode::Premultiplied) == b.toRGBA8(gfx::AlphaMode::Premultiplied);
}

std::shared_ptr<TSNFiltersCollection> filterList() {
    return std::make_shared<TSNFiltersCollection>(std::vector<std::shared_ptr<TSNFilter>>{
        std::make_shared<TSNFilter>(3, "Warm", "https://example.com/3.fx", TSNItemStateAvailable),
        std::make_shared<TSNFilter>(7, "Cold", "https://example.com/7.fx", TSNItemStateAvailable),
        std::make_shared<TSNFilter>(8, "Mono", "https://example.com/8.fx", TSNItemStateAvailable)});
}

class FilterPreviewsTest : public toolstest::ToolsTest {
protected:
    FilterPreviewsTest() {
        m_processor = std::make_shared<FakeImageProcessor>();
        m_provider = TSNFilterPreviewsProvider::make(nullptr, m_processor);
        m_provider->collectionUpdated(filterList());
        settle();
    }

    /// Lets the queue finish and the thumbnails reach their items.
    void settle() { filterstest::settleThumbnails(m_provider); }

    void givePhoto(const gfx::Color& look) {
        m_processor->setPhoto(kittest::solidImage(300, 200, gfx::Color(0.3, 0.6, 0.2)),
                              kittest::solidImage(300, 200, look));
    }

    /// Whether every item shows its filter's placeholder.
    bool allPlaceholders() const {
        for (const auto& item : m_provider->internalItems()) {
            if (!samePicture(item->previewImage(), TSNFilterPreviewItem::placeholderFor(item->filter().get()))) {
                return false;
            }
        }
        return true;
    }

    std::shared_ptr<FakeImageProcessor> m_processor;
    std::shared_ptr<TSNFilterPreviewsProvider> m_provider;
};

TEST_F(FilterPreviewsTest, ARunRendersEveryFilterAndAnUnchangedPhotoRendersNothingMore) {
    // Without a photo the placeholders stay.
    EXPECT_TRUE(allPlaceholders());
    m_provider->refresh();
    settle();
    EXPECT_TRUE(allPlaceholders());
    ASSERT_EQ(m_provider->internalItems().size(), 4u);
    EXPECT_EQ(m_provider->internalItems()[0]->title(), "None");

    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_provider->refresh();
    settle();
    const double side = TSNFilterPreviewsProvider::kThumbnailSide * gfx::mainScreenScale();
    std::set<std::uint32_t> corners;
    for (const auto& item : m_provider->internalItems()) {
        const gfx::Image& thumbnail = item->previewImage();
        ASSERT_FALSE(thumbnail.isNull()) << item->title();
        EXPECT_DOUBLE_EQ(thumbnail.size().width, side);
        EXPECT_DOUBLE_EQ(thumbnail.size().height, side);
        // Rounded: the corner pixel is clear, the middle is the filter's own tint.
        const auto pixels = thumbnail.toRGBA8(gfx::AlphaMode::Straight);
        EXPECT_EQ(pixels[3], 0) << item->title();
        const std::size_t middle =
            (static_cast<std::size_t>(thumbnail.pixelHeight() / 2) * thumbnail.pixelWidth() +
             thumbnail.pixelWidth() / 2) * 4;
        corners.insert(static_cast<std::uint32_t>(pixels[middle]) << 8 | pixels[middle + 2]);
    }
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(m_provider->renderedThumbnailCount(), 4u);

    // The same processed preview again: nothing is rendered.
    m_provider->refresh();
    settle();
    EXPECT_EQ(m_provider->renderedThumbnailCount(), 4u);

    // Another look (a new filter, blur, element...): every thumbnail again.
    givePhoto(gfx::Color(0.1, 0.5, 0.5));
    m_provider->refresh();
    settle();
    EXPECT_EQ(m_provider->renderedThumbnailCount(), 8u);
}

TEST_F(FilterPreviewsTest, ResetShowsPlaceholdersAndTheNextRunRendersEvenAnIdenticalPhoto) {
    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_provider->refresh();
    settle();
    ASSERT_FALSE(allPlaceholders());

    m_provider->reset();
    EXPECT_TRUE(allPlaceholders());
    // A new photo that happens to look like the last one still gets its own thumbnails.
    m_provider->refresh();
    settle();
    EXPECT_FALSE(allPlaceholders());
    EXPECT_EQ(m_provider->renderedThumbnailCount(), 8u);
}

TEST_F(FilterPreviewsTest, ThumbnailsOfARunStartedBeforeResetNeverShow) {
    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_provider->refresh();
    // The run finishes on the workers (the stand-in processor never needs the main thread), but
    // its thumbnails are still on their way.
    m_provider->waitUntilOperationsFinished();
    EXPECT_EQ(m_provider->renderedThumbnailCount(), 4u);
    m_provider->reset();
    settle();
    EXPECT_TRUE(allPlaceholders());
}

TEST_F(FilterPreviewsTest, ARunCutShortByANewOneIsRenderedByTheNewOne) {
    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_processor->setGateOpen(false);
    m_provider->refresh();
    ASSERT_TRUE(m_processor->waitForARender());
    // The same photo again while the first run is still rendering: its thumbnails that have
    // not started are cancelled, so this run must render them.
    m_provider->refresh();
    m_processor->setGateOpen(true);
    settle();
    EXPECT_FALSE(allPlaceholders());
    for (const auto& item : m_provider->internalItems()) {
        EXPECT_FALSE(samePicture(item->previewImage(),
                                 TSNFilterPreviewItem::placeholderFor(item->filter().get())))
            << item->title();
    }
}

TEST_F(FilterPreviewsTest, AFilterThatGivesNothingKeepsItsPlaceholder) {
    m_processor->failFilter(7);
    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_provider->refresh();
    settle();
    for (const auto& item : m_provider->internalItems()) {
        const bool placeholder = samePicture(item->previewImage(), TSNFilterPreviewItem::placeholderFor(item->filter().get()));
        EXPECT_EQ(placeholder, item->filter()->id() == 7) << item->title();
    }
}

TEST_F(FilterPreviewsTest, OnlyAnAvailableListedFilterReplacesItsItem) {
    givePhoto(gfx::Color(0.5, 0.5, 0.5));
    m_provider->refresh();
    settle();
    struct Case {
        std::uint64_t id;
        unsigned state;
        bool replaces;
    };
    for (const Case& c : {Case{7, TSNItemStateDownloading, false}, Case{7, TSNItemStateFailed, false},
                          Case{5, TSNItemStateAvailable, false}, Case{7, TSNItemStateAvailable, true}}) {
        const auto before = m_provider->internalItems();
        int published = 0;
        base::ScopedDisposable watch = m_provider->previewItems().subscribe(
            [&published](const TSNFilterPreviewsProvider::Items&) { ++published; });
        m_provider->filterUpdated(
            std::make_shared<TSNFilter>(c.id, "Cold 2", "https://example.com/7b.fx", c.state));
        settle();
        const auto& after = m_provider->internalItems();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(published, c.replaces ? 2 : 1) << c.id << " " << c.state;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool replaced = after[i] != before[i];
            EXPECT_EQ(replaced, c.replaces && i == 2) << c.id << " " << c.state << " row " << i;
        }
        if (c.replaces) {
            EXPECT_EQ(after[2]->title(), "Cold 2");
            // Rendered from the current square, not left on its placeholder.
            EXPECT_FALSE(samePicture(after[2]->previewImage(), TSNFilterPreviewItem::placeholderFor(after[2]->filter().get())));
        }
    }
}

TEST_F(FilterPreviewsTest, AReusedCellIgnoresALateThumbnailOfItsPreviousItem) {
    const auto& items = m_provider->internalItems();
    auto cell = std::make_shared<TSNFilterCell>(TSNFilterToolView::kCellIdentifier);
    cell->setupWithItem(items[1]);
    cell->prepareForReuse();
    EXPECT_TRUE(cell->filterImageView()->image().isNull());
    cell->setupWithItem(items[2]);
    const gfx::Image late = kittest::solidImage(8, 8, gfx::Color(1, 0, 0));
    items[1]->setPreviewImage(late);
    EXPECT_FALSE(samePicture(cell->filterImageView()->image(), late));
    const gfx::Image own = kittest::solidImage(8, 8, gfx::Color(0, 0, 1));
    items[2]->setPreviewImage(own);
    EXPECT_TRUE(samePicture(cell->filterImageView()->image(), own));
    EXPECT_EQ(cell->titleLabel()->text(), "Cold");
}

class FilterToolTest : public FilterPreviewsTest {
protected:
    std::shared_ptr<TSNFilterToolView> present() {
        auto tool = TSNToolView::create<TSNFilterToolView>(m_provider);
        tool->setImageEditorToEdit(m_editor);
        show(tool, gfx::Rect(50, 0, tool->preferredWidth(), 667));
        return tool;
    }
    void tapRow(const TSNFilterToolView& tool, int row) {
        const auto rect = tool.filtersTableView()->rectForRow(kit::IndexPath(0, row));
        m_fingers.tap(tool.filtersTableView()->convertPointTo({rect.midX(), rect.midY()}, nullptr));
        runFor(0.5);
    }
    std::shared_ptr<TSNImageEditor> m_editor = TSNImageEditor::make();
};

TEST_F(FilterToolTest, TheActiveFilterRowIsSelectedAndATapSetsTheFilter) {
    const auto tool = present();
    ASSERT_EQ(tool->filterItems().size(), 4u);
    // No active filter: "None" is the selected row.
    auto selected = tool->filtersTableView()->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->row, 0);

    int redraws = 0;
    base::ScopedDisposable watch = m_editor->needDisplay().subscribe([&redraws](bool) { ++redraws; });
    std::vector<std::string> picked;
    tool->setSelectionBlock([&picked](const std::shared_ptr<const ITSNFilter>& filter) {
        picked.push_back(filter->filterName());
    });
    tapRow(*tool, 2);
    ASSERT_TRUE(m_editor->activeFilter());
    EXPECT_EQ(m_editor->activeFilter()->filterName(), "Cold");
    EXPECT_EQ(redraws, 2); // the subscription's first value, then the redraw request
    EXPECT_EQ(picked, std::vector<std::string>{"Cold"});

    // A new list keeps the row of the active filter selected.
    m_provider->collectionUpdated(filterList());
    runUntilIdle();
    tool->layoutIfNeeded();
    selected = tool->filtersTableView()->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->row, 2);
}

TEST_F(FilterToolTest, HidingTheToolLogsTheActiveFilterButNeverNone) {
    struct Case {
        const char* name; // nullptr: no active filter
        bool logged;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"None", false}, Case{"NONE", false},
                          Case{"Warm", true}}) {
        m_editor->setActiveFilter(
            c.name ? std::make_shared<TSNFilter>(3, c.name, "https://example.com/3.fx") : nullptr);
        const auto tool = present();
        analytics::ScopedRecordingAnalytics analytics;
        tool->didHide();
        std::vector<std::string> logged;
        for (const auto& call : analytics.calls()) {
            if (call.name == "Filter Used") {
                logged.push_back(call.parameters.at("Filter"));
            }
        }
        EXPECT_EQ(!logged.empty(), c.logged) << (c.name ? c.name : "(none)");
        if (c.logged) {
            EXPECT_EQ(logged.front(), c.name);
        }
        tool->removeFromSuperview();
    }
}

/// The real road: the photo view's model, the processor and the shipped filters.
TEST_F(FilterPreviewsTest, ShippedFiltersGiveDistinctThumbnailsOfThePhoto) {
    const auto collection = TSNFiltersCollection::collectionFromJSONBundle(
        std::string(TSN_RESOURCES_DIR) + "/content_config.json");
    ASSERT_TRUE(collection);
    ASSERT_GT(collection->filters().size(), 3u);

    const auto photoView = TSNImageEditorView::make();
    photoView->setFrame(gfx::Rect(0, 0, 300, 200));
    m_window->addSubview(photoView);
    // A photo with a gradient, so that each look shows.
    gfx::ImageContext context(gfx::Size(400, 300), gfx::Opacity::Opaque, 1);
    for (int x = 0; x < 400; x += 20) {
        context.canvas().setFillColor(gfx::Color(x / 400.0, 0.6 - x / 1000.0, 0.3, 1));
        context.canvas().fillRect(gfx::Rect(x, 0, 20, 300));
    }
    photoView->imageEditor()->setImageToEdit(context.takeImage());
    const auto processor = TSNImageProcessor::processorWithImageEditorView(photoView, nullptr, nullptr);
    m_provider = TSNFilterPreviewsProvider::make(nullptr, processor);
    m_provider->collectionUpdated(collection);
    settle();

    std::set<std::vector<std::uint8_t>> looks;
    for (const auto& item : m_provider->internalItems()) {
        ASSERT_FALSE(samePicture(item->previewImage(), TSNFilterPreviewItem::placeholderFor(item->filter().get())))
            << item->title();
        looks.insert(item->previewImage().toRGBA8(gfx::AlphaMode::Premultiplied));
    }
    EXPECT_EQ(looks.size(), m_provider->internalItems().size());
}

/// A filter that lets a render through only once a second render has reached it too, so that
/// two renders must be inside the processor at the same time.
class MeetingFilter : public ITSNFilter {
public:
    std::optional<imaging::Recipe> processedImage(const imaging::Recipe& input) const override {
        {
            std::unique_lock lock(m_mutex);
            ++m_entered;
            m_changed.notify_all();
            // A guard against a hang, not a pause: the second render arrives at once.
            if (!m_changed.wait_for(lock, std::chrono::seconds(20),
                                    [this] { return m_entered >= 2; })) {
                m_metAlone = true;
            }
        }
        return input.applying(imaging::ColorControls{1.2f, 0.05f, 0.3f});
    }
    std::string preview() const override { return {}; }
    const std::string& filterName() const override { return m_name; }
    std::uint64_t id() const override { return 7; }

    bool metAlone() const {
        const std::lock_guard lock(m_mutex);
        return m_metAlone;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_entered = 0;
    mutable bool m_metAlone = false;
    std::string m_name = "Meeting";
};

TEST_F(FilterPreviewsTest, TwoRendersRunThroughTheProcessorAtOnceAndGiveTheOneThreadPicture) {
    const auto photoView = TSNImageEditorView::make();
    photoView->setFrame(gfx::Rect(0, 0, 300, 200));
    m_window->addSubview(photoView);
    gfx::ImageContext context(gfx::Size(120, 90), gfx::Opacity::Opaque, 1);
    for (int x = 0; x < 120; x += 10) {
        context.canvas().setFillColor(gfx::Color(x / 120.0, 0.3, 0.8 - x / 200.0, 1));
        context.canvas().fillRect(gfx::Rect(x, 0, 10, 90));
    }
    const gfx::Image photo = context.takeImage();
    photoView->imageEditor()->setImageToEdit(photo);
    photoView->imageEditor()->setBlurRadius(2);
    const auto processor =
        TSNImageProcessor::processorWithImageEditorView(photoView, nullptr, nullptr);
    const auto filter = std::make_shared<MeetingFilter>();

    std::vector<gfx::Image> results(2);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = processor->processImage(photo, filter);
            // Told through the main queue: the loop wakes for posted work only.
            base::DispatchQueue::main().async([&finished] { ++finished; });
        });
    }
    // The renders take their snapshot of the canvas on the main thread.
    EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return finished.load() == 2; }, 60));
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(filter->metAlone());
    const gfx::Image alone = processor->processImage(photo, filter);
    ASSERT_FALSE(alone.isNull());
    for (const gfx::Image& result : results) {
        EXPECT_TRUE(samePicture(result, alone));
    }
    // Filtered and blurred: not the photo as it was.
    EXPECT_FALSE(samePicture(alone, photo));
}

} // namespace
