// A window that hosts the panel column over a photo with one text element, for trying the
// panels by hand (and under Xvfb): the column's requests go to a small stand-in of the editor
// screen that prints them and adds a text element on Add.
//
//   panel_column_demo [--device phone-667|pad|...] [photo.jpg]

#include "tools/column/TSNPanelEditorView.h"

#include "content/TSNResourcesProvider.h"
#include "editor/TSNDrawableElementView.h"
#include "text/TSNTextElementView.h"

#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Application.h"
#include "platform/kit/ApplicationDelegate.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/kit/backends/sdl/SdlBackend.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Draws a vertical gradient in 2-pixel bands, where t runs from 0 at the top to just under 1 at
// the bottom. Worked: at y 0 the color is (0.15, 0.65, 0.6); near the bottom it approaches (0.65,
// 0.35, 0.3).
gfx::Image gradientPhoto(gfx::Size size) {
    gfx::ImageContext context(size);
    auto& canvas = context.canvas();
    for (int y = 0; y < static_cast<int>(size.height); y += 2) {
        const double t = y / size.height;
        canvas.setFillColor(gfx::Color(0.15 + 0.5 * t, 0.35 + 0.3 * (1 - t), 0.6 - 0.3 * t, 1));
        canvas.fillRect(gfx::Rect(0, y, size.width, 2));
    }
    return context.takeImage();
}

// Answers the column's data-source questions from its own list of text elements, and prints each
// request on one line.
class DemoEditor : public TSNPanelEditorViewDataSource, public TSNPanelEditorViewDelegate {
public:
    std::shared_ptr<kit::View> canvas;
    std::shared_ptr<TSNPanelEditorView> column;
    // Kept in creation order; the last one is the one offered for editing.
    std::vector<std::shared_ptr<TSNTextElementView>> texts;

    std::shared_ptr<TSNTextElementView> addText(const std::string& text) {
        auto element = TSNTextElementView::make();
        element->setText(text);
        // Each new text sits lower by 15% of the canvas height: the first at 35%, the second at
        // 50%, the third at 65%. Its x is always 60% of the width.
        element->setCenter(gfx::Point(canvas->bounds().size.width * 0.6,
                                      canvas->bounds().size.height * (0.35 + 0.15 * static_cast<double>(texts.size()))));
        canvas->addSubview(element);
        texts.push_back(element);
        // Checked because addText may run before the column exists; once it exists, any text
        // enables Restart.
        if (column) {
            column->setIsRestartEnabled(true);
        }
        return element;
    }

    std::shared_ptr<TSNDrawableElementView> panelEditorElementToEditWithType(TSNPanelEditorView&,
                                                                            int type) override {
        std::printf("dataSource elementToEditWithType %d\n", type);
        // Only type 1 ever finds an element, the most recently added text. Art gets null, which
        // makes the art panel run its Add action.
        if (type == 1 && !texts.empty()) {
            return texts.back();
        }
        return nullptr;
    }
    std::shared_ptr<TSNImageEditor> imageEditorToEditInPanelEditor(TSNPanelEditorView&) override {
        std::printf("dataSource imageEditorToEdit\n");
        return nullptr;
    }
    void panelEditorAddTextPressed(TSNPanelEditorView& view) override {
        std::printf("delegate addTextPressed\n");
        // Adds a text and opens it, so Text with no texts, or Add in the text panel, ends on the
        // new element.
        view.startEditWithElement(addText("New text"));
    }
    void panelEditorDidAddArtwork(TSNPanelEditorView&, const std::shared_ptr<TSNSVGArtwork>&) override {
        std::printf("delegate didAddArtwork\n");
    }
    void panelEditorPickImagePressed(TSNPanelEditorView&) override {
        std::printf("delegate pickImagePressed\n");
    }
    void panelEditorPickPresetPressed(TSNPanelEditorView&) override {
        std::printf("delegate pickPresetPressed\n");
    }
    void panelEditorRestartPressed() override {
        std::printf("delegate restartPressed\n");
        // Clears the canvas, disables Restart (which rebuilds the menu without it) and goes back
        // to the menu. The column is used without a null check, so it must already be set.
        for (const auto& text : texts) {
            text->removeFromSuperview();
        }
        texts.clear();
        column->setIsRestartEnabled(false);
        column->switchToMenuPanel();
    }
    void panelEditorWillTakeWidth(TSNPanelEditorView&, double width) override {
        std::printf("delegate willTakeWidth %.1f\n", width);
    }
};

class DemoDelegate : public kit::ApplicationDelegate {
public:
    explicit DemoDelegate(std::string photo) : m_photoPath(std::move(photo)) {}

    bool didFinishLaunching(kit::Application&, const kit::LaunchOptions&) override {
        const gfx::Rect bounds = kit::Screen::main().bounds();
        m_window = kit::Window::make(bounds);
        auto controller = std::make_shared<kit::ViewController>();
        m_window->setRootViewController(controller);
        const auto root = controller->view();
        root->setBackgroundColor(gfx::Color::black());

        gfx::Image photo;
        // A missing or undecodable photo falls back to the gradient, sized to the screen.
        if (!m_photoPath.empty()) {
            if (auto decoded = gfx::decodeImageFile(m_photoPath)) {
                photo = *decoded;
            }
        }
        if (photo.isNull()) {
            photo = gradientPhoto(bounds.size);
        }
        auto photoView = kit::ImageView::make(photo);
        photoView->setContentMode(kit::ContentMode::ScaleAspectFill);
        photoView->setClipsToBounds(true);
        photoView->setFrame(root->bounds());
        root->addSubview(photoView);

        m_editor = std::make_shared<DemoEditor>();
        // The canvas lies above the photo and below the column, so touches the column declines
        // land on the text elements.
        m_editor->canvas = kit::View::make(root->bounds());
        m_editor->canvas->setBackgroundColor(gfx::Color::clear());
        m_editor->canvas->setOpaque(false);
        root->addSubview(m_editor->canvas);

        m_hub = TSNResourcesProvider::provider();
        // No filter previews provider is given.
        m_editor->column = TSNPanelEditorView::make(*m_hub, nullptr);
        m_editor->column->setFrame(root->bounds());
        // The column stores the data source and delegate as weak_ptrs, so m_editor is what keeps
        // the editor alive.
        m_editor->column->setDataSource(m_editor);
        m_editor->column->setDelegate(m_editor);
        root->addSubview(m_editor->column);
        // Added after the column is set, so this first text also enables Restart.
        m_editor->addText("Tessivane\nsunny day\nat the lake");
        m_window->makeKeyAndVisible();
        std::fflush(stdout);
        return true;
    }

private:
    std::string m_photoPath;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<DemoEditor> m_editor;
    std::shared_ptr<TSNResourcesProvider> m_hub;
};

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes each printed request appear at once, even when output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    kit::DeviceProfile profile = kit::DeviceProfile::defaultProfile();
    std::string photo;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // --device consumes the next argument, and an unknown name keeps the default profile. Any
        // other argument is taken as the photo path, and the last one wins.
        if (argument == "--device" && i + 1 < argc) {
            if (const auto named = kit::DeviceProfile::named(argv[++i])) {
                profile = *named;
            }
        } else {
            photo = argument;
        }
    }
    // The profile is made active before the backend and any views are created.
    kit::DeviceProfile::setActive(profile);
    std::string error;
    auto backend = kit::SdlBackend::create(&error);
    if (!backend) {
        std::fprintf(stderr, "panel_column_demo: cannot open a window: %s\n", error.c_str());
        return 1;
    }
    auto& application = kit::Application::shared();
    application.setBackend(backend);
    application.setDelegate(std::make_shared<DemoDelegate>(photo));
    application.launch({});
    const int status = application.run();
    // The backend is detached from the application before main returns.
    application.setBackend(nullptr);
    return status;
}
