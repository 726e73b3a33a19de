#pragma once

// The editor screen in a visible window of the active profile's size, with its photo drawn
// and a recording panel column.

#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Settle.h"

#include "editor/screen/TSNEditorViewController.h"
#include "text/TSNElementEditorView.h"
#include "text/TSNElementsConfigurations.h"
#include "text/TSNTextElementView.h"

#include "platform/gfx/ImageContext.h"
#include "platform/kit/Screen.h"
#include "platform/typeset/FontRegistry.h"

namespace editorscreentest {

class RecordingColumn : public TSNEditorPanelColumn {
public:
    void setPanelHidden(bool value) override { hidden = value; }
    void startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element) override {
        edited.push_back(element);
    }
    void setIsRestartEnabled(bool enabled) override { restartEnabled = enabled; }

    bool hidden = false;
    bool restartEnabled = false;
    std::vector<std::shared_ptr<TSNDrawableElementView>> edited;
};

/// A landscape "photo": a sky-to-sand gradient with a dark hill, `width` x `height` pixels.
inline gfx::Image landscapePhoto(int width = 600, int height = 400) {
    gfx::ImageContext context(gfx::Size(width, height), gfx::Opacity::Opaque, 1);
    auto& canvas = context.canvas();
    canvas.drawLinearGradient(
        gfx::Gradient{{gfx::Color(0.35, 0.6, 0.9), gfx::Color(0.95, 0.8, 0.55)}, {}},
        gfx::Point(0, 0), gfx::Point(0, height));
    canvas.setFillColor(gfx::Color(0.15, 0.3, 0.15));
    canvas.fillEllipse(gfx::Rect(-width * 0.2, height * 0.6, width * 0.9, height * 0.8));
    return context.takeImage();
}

/// Puts the process-wide active style (colour, font, alignment) back as it was when it was made:
/// the editor's tests change it (a detected colour, a font) and it outlives each test.
class ScopedActiveStyle {
public:
    ScopedActiveStyle()
        : m_color(configs().activeColor()), m_fontName(configs().activeFontName()),
          m_alignment(configs().activeAlignment()) {}
    ~ScopedActiveStyle() {
        configs().setActiveColor(m_color);
        configs().setActiveFontName(m_fontName);
        configs().setActiveAlignment(m_alignment);
    }
    ScopedActiveStyle(const ScopedActiveStyle&) = delete;
    ScopedActiveStyle& operator=(const ScopedActiveStyle&) = delete;

private:
    static TSNElementsConfigurations& configs() {
        return TSNElementsConfigurations::sharedConfigs();
    }

    gfx::Color m_color;
    std::string m_fontName;
    std::int64_t m_alignment;
};

class EditorScreenTest : public editortest::EditorTest {
protected:
    ~EditorScreenTest() override {
        // Detections still on their way must not change the style once it is put back.
        if (m_editor) {
            m_editor->detectImageColors({});
        }
    }

    /// A new editor with the photo, shown as the window's root and drawn.
    void showEditor(const gfx::Image& photo = landscapePhoto()) {
        m_editor = TSNEditorViewController::make();
        m_editor->editImage(photo);
        show();
    }
    /// Shows m_editor as the window's root and waits for its photo.
    void show() {
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_window->makeKeyAndVisible();
        m_window->setRootViewController(m_editor);
        m_editor->setPanelColumn(m_column);
        waitForPhoto(0);
    }

    /// Runs the main loop until the photo view has shown more than `shown` pictures, lets the
    /// second render of a new photo come due and waits until the workers have answered it.
    void waitForPhoto(std::uint64_t shown) {
        runUntilIdle();
        const auto& render = m_editor->imageEditorView()->imageRender();
        EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return render->displayedCount() > shown; },
                                                   testsupport::kWorkLimitSeconds));
        runFor(0.1);
        EXPECT_TRUE(testsupport::settleWorkers());
    }
    std::uint64_t shownPictures() const {
        return m_editor->imageEditorView()->imageRender()->displayedCount();
    }

    std::shared_ptr<TSNDrawableElementsEditorView> canvas() const {
        return m_editor->drawableElementsEditorView();
    }
    /// A canvas point in window coordinates.
    gfx::Point inWindow(gfx::Point point) const {
        return canvas()->convertPointTo(point, m_window.get());
    }

    ScopedActiveStyle m_activeStyle;
    std::shared_ptr<TSNEditorViewController> m_editor;
    std::shared_ptr<RecordingColumn> m_column = std::make_shared<RecordingColumn>();
};

} // namespace editorscreentest
