// The editor screen's filter thumbnails: one provider shared with the image panel, rendered from
// the editor's own processor, and back to placeholders when a new photo arrives.

#include "tests/adjustments/FilterTestSupport.h"
#include "tests/editor_screen/EditorScreenTestSupport.h"

#include "adjustments/TSNFilterPreviewsProvider.h"
#include "app/TSNNavigationChildController.h"
#include "content/filters/TSNFiltersCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editorscreentest {
namespace {

// Drives the editor screen's filter preview provider through real renders and compares its
// thumbnails byte for byte. Each test loads the collection and saves the placeholders first. It
// then calls refresh and settleThumbnails before reading, so a comparison never sees half-rendered
// rows.
class EditorFilterThumbnailsTest : public EditorScreenTest {};

// Flattens each item's preview into premultiplied RGBA bytes in item order, so whole sets compare
// with == and single rows by index.
std::vector<std::vector<std::uint8_t>> thumbnailPixels(const TSNFilterPreviewsProvider& provider) {
    std::vector<std::vector<std::uint8_t>> pixels;
    for (const auto& item : provider.internalItems()) {
        pixels.push_back(item->previewImage().toRGBA8(gfx::AlphaMode::Premultiplied));
    }
    return pixels;
}

TEST_F(EditorFilterThumbnailsTest, ANewPhotoBringsBackPlaceholdersAndItsOwnThumbnails) {
    showEditor();
    const auto provider = m_editor->filterPreviewsProvider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(m_editor->panelEditorView()->imagePanel()->filterPreviewsProvider(), provider);
    provider->collectionUpdated(TSNFiltersCollection::collectionFromJSONBundle(
        std::string(TSN_RESOURCES_DIR) + "/content_config.json"));
    const auto placeholders = thumbnailPixels(*provider);
    ASSERT_GT(placeholders.size(), 3u);

    provider->refresh();
    filterstest::settleThumbnails(provider);
    const auto first = thumbnailPixels(*provider);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // After settling, every row must have left its placeholder, not just some of them.
        EXPECT_NE(first[i], placeholders[i]) << "row " << i;
    }

    // A new photo resets the items at once, before any refresh, as the equality with the saved
    // placeholders shows.
    m_editor->editImage(landscapePhoto(500, 500));
    EXPECT_EQ(thumbnailPixels(*provider), placeholders);
    provider->refresh();
    filterstest::settleThumbnails(provider);
    const auto second = thumbnailPixels(*provider);
    for (std::size_t i = 0; i < second.size(); ++i) {
        EXPECT_NE(second[i], placeholders[i]) << "row " << i;
        // Each row must also differ from the first photo's row, so these thumbnails come from the
        // new photo.
        EXPECT_NE(second[i], first[i]) << "row " << i;
    }
}

TEST_F(EditorFilterThumbnailsTest, AClosedPhotoPickerStartsTheThumbnailsAgain) {
    // The editor is built here as the child of a navigation container instead of through
    // showEditor, and the last check reads that container.
    m_editor = TSNEditorViewController::make();
    m_editor->editImage(landscapePhoto());
    m_window = kit::Window::make(kit::Screen::main().bounds());
    m_window->makeKeyAndVisible();
    const auto container = TSNNavigationChildController::make();
    m_window->setRootViewController(container);
    container->setChildViewController(m_editor);
    m_editor->setPanelColumn(m_column);
    waitForPhoto(0);
    const auto provider = m_editor->filterPreviewsProvider();
    provider->collectionUpdated(TSNFiltersCollection::collectionFromJSONBundle(
        std::string(TSN_RESOURCES_DIR) + "/content_config.json"));
    const auto placeholders = thumbnailPixels(*provider);
    provider->refresh();
    filterstest::settleThumbnails(provider);
    ASSERT_NE(thumbnailPixels(*provider), placeholders);

    auto& factories = TSNEditorScreenFactories::shared();
    const auto saved = factories.selectImageViewController;
    TSNEditorScreenFactories::SelectImageCompletion answer;
    factories.selectImageViewController = [&](int,
                                              TSNEditorScreenFactories::SelectImageCompletion c) {
        answer = std::move(c);
        return kit::ViewController::make();
    };
    m_editor->panelEditorPickImagePressed();
    factories.selectImageViewController = saved;
    runFor(0.5);
    ASSERT_TRUE(answer);
    const gfx::Image photo = m_editor->imageToEdit();
    // An empty image with 0 acts as a closed picker: the photo keeps its pixels, the thumbnails
    // still fall back to placeholders, and the editor stays the active child.
    answer({}, 0); // closed without a pick
    runFor(0.5);
    EXPECT_TRUE(m_editor->imageToEdit().sharesPixelsWith(photo));
    EXPECT_EQ(thumbnailPixels(*provider), placeholders);
    EXPECT_EQ(container->activeChildRootViewController(), m_editor);
}

} // namespace
} // namespace editorscreentest
