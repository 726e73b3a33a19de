// The adjustment chain: stage values, the three sizes of the photo, the full-size blur, the
// redraw pulse and the filter stage.

#include "tests/platform/kit/KitTestSupport.h"

#include "adjustments/chain/TSNImageEditor.h"

#include "platform/imaging/GfxBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace {

class TSNImageEditorTest : public kittest::KitTest {};

// Returns the sigma of the first Gaussian blur in the recipe, or 0 when there is none, so an
// unblurred recipe reads as radius zero.
double blurSigmaOf(const imaging::Recipe& recipe) {
    for (const auto& operation : recipe.operations()) {
        if (const auto* blur = std::get_if<imaging::GaussianBlur>(&operation)) {
            return blur->sigma;
        }
    }
    return 0;
}

imaging::Recipe recipeOf(const gfx::Image& image) {
    // Wraps a plain image as a recipe so the static chain can be called without an editor.
    return imaging::Recipe(imaging::GfxBridge::fromImage(image));
}

TEST_F(TSNImageEditorTest, DefaultValuesPassThePhotoThroughUnchanged) {
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit(kittest::solidImage(40, 30, gfx::Color(0.2, 0.4, 0.6)));
    const imaging::Recipe processed = editor->processedImage();
    // With default settings the processed image keeps the screen copy's extent, and its rendered
    // bytes must match it exactly.
    EXPECT_EQ(processed.extent(), editor->scaledDownImage().extent());
    const gfx::Image before = imaging::GfxBridge::toImage(editor->scaledDownImage().render());
    const gfx::Image after = imaging::GfxBridge::toImage(processed.render());
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(after.toRGBA8(gfx::AlphaMode::Premultiplied),
              before.toRGBA8(gfx::AlphaMode::Premultiplied));
}

TEST_F(TSNImageEditorTest, ToolValuesMapToContrastAndBrightness) {
    struct Case {
        double contrast;
        double brightness;
        float expectedContrast;
        float expectedBrightness;
    };
    // Tool values 0 and 1 bracket the mapping: contrast becomes 0.5 plus the value (0.5 to 1.5),
    // and brightness becomes (value - 0.5) / 2 (-0.25 to 0.25).
    for (const Case& c : {Case{0, 0, 0.5f, -0.25f}, Case{1, 1, 1.5f, 0.25f}}) {
        imaging::Recipe input = recipeOf(kittest::solidImage(8, 8, gfx::Color(0.5, 0.5, 0.5)));
        // The triple is fed as contrast, brightness and blur; with no filter stage the chain must
        // still return a result.
        const auto result = TSNImageEditor::chain(input, {c.contrast, c.brightness, 0}, nullptr);
        ASSERT_TRUE(result);
        float contrast = 1;
        float brightness = 0;
        // Contrasts multiply and brightnesses add, so the check holds whether the chain uses one
        // ColorControls step or several.
        for (const auto& operation : result->operations()) {
            if (const auto* controls = std::get_if<imaging::ColorControls>(&operation)) {
                contrast *= controls->contrast;
                brightness += controls->brightness;
            }
        }
        EXPECT_FLOAT_EQ(contrast, c.expectedContrast);
        EXPECT_FLOAT_EQ(brightness, c.expectedBrightness);
    }
}

TEST_F(TSNImageEditorTest, FullSizeBlurScalesTheRadiusAndKeepsTheStoredOne) {
    // The default profile's screen is 375 points wide at scale 2: a 3000-pixel photo gets a
    // 750-pixel screen copy.
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit(kittest::solidImage(3000, 1500, gfx::Color(0.1, 0.8, 0.3)));
    // The screen copy is 750 pixels wide, a quarter of the photo, so full-size work scales by 4.
    ASSERT_EQ(editor->scaledDownImage().extent().rect().width, 750);
    editor->setBlurRadius(10);
    // On the full-size photo the radius of 10 becomes a sigma of 40, while the stored radius and
    // the screen-size blur stay at 10.
    EXPECT_DOUBLE_EQ(blurSigmaOf(editor->processedOriginalImage()), 40);
    EXPECT_DOUBLE_EQ(editor->blurRadius(), 10);
    EXPECT_DOUBLE_EQ(blurSigmaOf(editor->processedImage()), 10);
}

TEST_F(TSNImageEditorTest, APhotoThatFitsTheScreenIsNotEnlarged) {
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit(kittest::solidImage(200, 100, gfx::Color(0.1, 0.8, 0.3)));
    // A 200-pixel photo is already narrower than 750, so the copy keeps its size and the full-size
    // blur sigma equals the radius.
    EXPECT_EQ(editor->scaledDownImage().extent().rect().width, 200);
    editor->setBlurRadius(3);
    EXPECT_DOUBLE_EQ(blurSigmaOf(editor->processedOriginalImage()), 3);
}

TEST_F(TSNImageEditorTest, BlurKeepsTheExtentAndAUniformImageStaysUniformToItsEdges) {
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit(kittest::solidImage(60, 40, gfx::Color(0.0, 0.0, 1.0)));
    // The largest radius spreads the most, making it the hardest case for the edges.
    editor->setBlurRadius(TSNImageEditor::kMaxBlurRadius);
    const imaging::Recipe processed = editor->processedImage();
    EXPECT_EQ(processed.extent(), editor->scaledDownImage().extent());
    const gfx::Image picture = imaging::GfxBridge::toImage(processed.render());
    ASSERT_FALSE(picture.isNull());
    // Corners as well as the center are checked, because a blur that pulled in pixels from outside
    // the extent would change the corners first.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{59, 39}, std::pair{30, 20}}) {
        EXPECT_TRUE(kittest::near(kittest::pixel(picture, x, y), kittest::kBlue)) << x << "," << y;
    }
}

TEST_F(TSNImageEditorTest, AMissingPhotoIsADarkGreySquareWithAPreviewOf300Points) {
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit({});
    // With no photo the editor substitutes a 2048-pixel square of grey 85 in each color channel,
    // previewed at 300 by 300 points.
    EXPECT_EQ(editor->originalImage().extent().rect(), (imaging::IntRect{0, 0, 2048, 2048}));
    const gfx::Image preview = editor->previewImage();
    EXPECT_DOUBLE_EQ(preview.size().width, 300);
    EXPECT_DOUBLE_EQ(preview.size().height, 300);
    EXPECT_TRUE(kittest::near(kittest::pixel(editor->imageToEdit(), 5, 5), {85, 85, 85, 255}));
}

TEST_F(TSNImageEditorTest, OrientationIsAppliedOnInput) {
    const auto editor = TSNImageEditor::make();
    editor->setImageToEdit(
        kittest::solidImage(40, 10, gfx::Color(1, 0, 0)).withOrientation(gfx::Orientation::Right));
    // The right orientation swaps width and height: a 40 by 10 image comes out 10 by 40.
    EXPECT_EQ(editor->originalImage().extent().rect(), (imaging::IntRect{0, 0, 10, 40}));
}

TEST_F(TSNImageEditorTest, SettersRaiseTheRedrawPulseAndResetDoesNot) {
    const auto editor = TSNImageEditor::make();
    int pulses = 0;
    // Counts only true pulses, so a false emission leaves the totals unchanged.
    base::ScopedDisposable subscription(editor->needDisplay().subscribe([&](bool value) {
        pulses += value ? 1 : 0;
    }));
    editor->setBlurRadius(2);
    editor->setBrightnessValue(0.7);
    editor->setContrastValue(0.2);
    editor->setActiveFilter(nullptr);
    // Each of the four setters raises one pulse, including setting a null filter.
    EXPECT_EQ(pulses, 4);
    // Reset restores the defaults, brightness 0.5 and blur 0, without raising a pulse.
    editor->resetConfigs();
    EXPECT_EQ(pulses, 4);
    EXPECT_DOUBLE_EQ(editor->brightnessValue(), 0.5);
    EXPECT_DOUBLE_EQ(editor->blurRadius(), 0);
}

TEST_F(TSNImageEditorTest, AFilterStageThatGivesNothingEndsTheChain) {
    const imaging::Recipe input = recipeOf(kittest::solidImage(8, 8, gfx::Color(1, 1, 1)));
    const TSNImageEditor::FilterStage nothing = [](const imaging::Recipe&) {
        return std::optional<imaging::Recipe>();
    };
    // A stage returning nothing makes the whole chain return nothing, not the image without the
    // filter.
    EXPECT_FALSE(TSNImageEditor::chain(input, {}, &nothing));
    const TSNImageEditor::FilterStage sepia = [](const imaging::Recipe& image) {
        return std::optional<imaging::Recipe>(image.applying(imaging::Sepia{}));
    };
    // Contrast and brightness at 0.5 with blur 4, so the result should hold sepia and then a blur
    // of sigma 4.
    const auto result = TSNImageEditor::chain(input, {0.5, 0.5, 4}, &sepia);
    ASSERT_TRUE(result);
    // The filter comes after brightness and before the blur.
    const auto& operations = result->operations();
    // Gives the index of the first matching operation, or operations.size() when none matches.
    const auto at = [&](auto predicate) {
        return std::find_if(operations.begin(), operations.end(), predicate) - operations.begin();
    };
    const auto sepiaAt = at([](const imaging::Operation& o) {
        return std::holds_alternative<imaging::Sepia>(o);
    });
    const auto blurAt = at([](const imaging::Operation& o) {
        return std::holds_alternative<imaging::GaussianBlur>(o);
    });
    EXPECT_LT(sepiaAt, blurAt);
    // blurAt below size proves a blur exists, and with sepiaAt below it both operations are
    // present.
    EXPECT_LT(blurAt, static_cast<std::ptrdiff_t>(operations.size()));
    EXPECT_DOUBLE_EQ(blurSigmaOf(*result), 4);
    // The blur must not grow the extent beyond the input's.
    EXPECT_EQ(result->extent(), input.extent());
}

} // namespace
