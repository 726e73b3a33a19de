#pragma once

// The final picture's scene, shared by the editor's and the share benchmarks: a photo on the
// editing screen's photo view with all four stages of the adjustment chain active (contrast,
// brightness, a colour filter, blur at its largest radius 15), 10 text elements (5 bent, all
// with shadows) and 5 artwork-sized SVG elements on its canvas, and the editor's image
// processor over them.

#include "adjustments/TSNImageProcessor.h"
#include "adjustments/chain/TSNImageEditor.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"
#include "editor/UIView+TSNRotation.h"
#include "text/TSNTextElementView.h"

#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/svg/Document.h"

#include "bench/editor/EditorBenchSupport.h"

#include <memory>
#include <optional>

namespace editorbench {

/// The photo of the headline figures.
inline constexpr gfx::Size kPhotoSize{2048, 1536};
inline constexpr double kContrast = 0.7;   // tool value: contrast 1.2
inline constexpr double kBrightness = 0.6; // tool value: brightness +0.05
inline constexpr float kSaturation = 1.3f; // the colour filter
inline constexpr double kBlur = 15;

/// A smooth photo of `size` pixels: a diagonal gradient and a green hill.
inline gfx::Image makePhoto(gfx::Size size = kPhotoSize) {
    gfx::ImageContext context(size, gfx::Opacity::Opaque, 1);
    gfx::Canvas& canvas = context.canvas();
    canvas.drawLinearGradient({{gfx::Color(0.1, 0.3, 0.6), gfx::Color(0.9, 0.6, 0.3)}, {}}, {0, 0},
                              {size.width, size.height}, gfx::GradientExtend::Both);
    canvas.setFillColor(gfx::Color(0.15, 0.35, 0.15));
    // At the headline size: the ellipse (-300, 900, 1800, 1200).
    const double kx = size.width / kPhotoSize.width;
    const double ky = size.height / kPhotoSize.height;
    canvas.fillEllipse(gfx::Rect(-300 * kx, 900 * ky, 1800 * kx, 1200 * ky));
    return context.takeImage();
}

inline const TSNImageEditor::FilterStage& colourFilter() {
    static const TSNImageEditor::FilterStage stage = [](const imaging::Recipe& image) {
        imaging::ColorControls controls;
        controls.saturation = kSaturation;
        return std::optional<imaging::Recipe>(image.applying(controls));
    };
    return stage;
}

inline constexpr const char* kArtworkSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)"
    R"(<path d="M50 5 L61 38 L95 38 L67 58 L78 92 L50 72 L22 92 L33 58 L5 38 L39 38 Z" )"
    R"(fill="#f0c040" stroke="#803010" stroke-width="3"/>)"
    R"(<circle cx="50" cy="52" r="12" fill="#ffffff" opacity="0.8"/></svg>)";

/// An artwork-sized element drawn from an SVG document straight into the picture.
class SvgSnapshot : public TSNDrawableElementSnapshot {
public:
    using TSNDrawableElementSnapshot::TSNDrawableElementSnapshot;
    void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const override {
        static_cast<void>(k);
        auto document = svg::Document::fromString(kArtworkSvg);
        if (!document) {
            return;
        }
        document->setSize(rect.size);
        canvas.save();
        canvas.translate(rect.origin.x, rect.origin.y);
        document->render(canvas);
        canvas.restore();
    }
};

class SvgElement : public TSNDrawableElementView {
public:
    gfx::Size size() const override { return {90 * scale(), 90 * scale()}; }
    int type() const override { return 2; }
    std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const override {
        return std::make_shared<SvgSnapshot>(currentState());
    }
};

struct EditorScene : PhotoScene {
    std::shared_ptr<TSNImageProcessor> processor;
};

/// The scene's 10 text elements (5 bent, all with shadows) on `canvas`.
inline void addTextElements(TSNDrawableElementsEditorView& canvas) {
    const gfx::Rect bounds = canvas.bounds();
    const char* const texts[] = {"Summer\nby the sea",   "Happy birthday!", "Best day ever",
                                 "Made with\ntessivane", "Sunny side up",   "Good vibes only",
                                 "Weekend mood",         "Hello\nworld",    "Road trip 2026",
                                 "Love this place"};
    for (int i = 0; i < 10; ++i) {
        auto element = TSNTextElementView::make();
        element->setText(texts[i]);
        element->updateFontName(i % 2 ? "Roboto-Regular" : "LobsterTwo");
        element->setTextAlignment(1);
        element->setColor(gfx::Color::fromHSB(i / 10.0, 0.6, 1.0));
        element->setShadowRadius(4 + i % 3);
        if (i % 2 == 0) {
            element->setCurve(i % 4 == 0 ? 0.7 : -0.6);
        }
        element->setScale(0.6 + 0.05 * i);
        canvas.addDrawableElement(element, {bounds.width() * (0.15 + 0.7 * (i % 5) / 4.0),
                                            bounds.height() * (i < 5 ? 0.25 : 0.6)});
        tsn_rotateWithAngle(*element, -0.4 + 0.09 * i);
    }
}

/// The scene over `photo`, laid out and displayed once.
inline EditorScene makeEditorScene(const gfx::Image& photo) {
    EditorScene scene;
    static_cast<editorbench::PhotoScene&>(scene) = makePhotoScene(photo);

    const auto& model = scene.photoView->imageEditor();
    model->setContrastValue(kContrast);
    model->setBrightnessValue(kBrightness);
    model->setBlurRadius(kBlur);
    model->setActiveFilterStage(colourFilter());

    addTextElements(*scene.canvas);
    const gfx::Rect bounds = scene.canvas->bounds();
    for (int i = 0; i < 5; ++i) {
        auto artwork = TSNDrawableElementView::create<SvgElement>();
        artwork->updateContent();
        scene.canvas->addDrawableElement(
            artwork, {bounds.width() * (0.1 + 0.2 * i), bounds.height() * 0.85});
    }
    scene.canvas->deactivateElements();
    scene.processor = TSNImageProcessor::processorWithImageEditorView(
        scene.photoView, std::make_shared<TSNDrawableElementsRender>(), scene.canvas);
    // The editor is on the screen before the user sends: its first display (laying out and
    // drawing the elements' views) is not part of the picture's cost.
    base::RunLoop::main().runUntilIdle();
    return scene;
}

} // namespace editorbench
