// The editor screen's filter thumbnails: one provider shared with the image panel, rendered from
// the editor's own processor, and back to placeholders when a new photo arrives.

#include "tests/adjustments/FilterTestSupport.h"
#include "tests/editor_screen/EditorScreenTestSupport.h"

#include "adjustments/TSNFilterPreviewsProvider.h"
#include "content/filters/TSNFiltersCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editorscreentest {
namespace {

class EditorFilterThumbnailsTest : public EditorScreenTest {};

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
        EXPECT_NE(first[i], placeholders[i]) << "row " << i;
    }

    m_editor->editImage(landscapePhoto(500, 500));
    EXPECT_EQ(thumbnailPixels(*provider), placeholders);
    provider->refresh();
    filterstest::settleThumbnails(provider);
    const auto second = thumbnailPixels(*provider);
    for (std::size_t i = 0; i < second.size(); ++i) {
        EXPECT_NE(second[i], placeholders[i]) << "row " << i;
        EXPECT_NE(second[i], first[i]) << "row " << i;
    }
}

} // namespace
} // namespace editorscreentest
