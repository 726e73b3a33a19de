/*
 * Provides the shared scaffolding for the editor tests. BoxSnapshot and BoxElement paint one
 * filled rectangle of content times scale, offset by the shadow radius, so expected geometry can
 * be worked out by hand. The recording delegates turn each callback into a word in a Log, which
 * tests compare with expected vectors. EditorTest prepares session state and a visible window
 * before each test and resets the hint and session singletons afterwards. Tests subclass it, add
 * views to m_window, drive m_fingers with the manual clock, and then read the logs.
 */
#pragma once

// Shared pieces of the editor tests: a solid-box element (a content rectangle inside its shadow
// margin, drawn in its colour), recording delegates, and a fixture with a visible window, the
// manual clock and synthetic fingers.

#include "tests/platform/kit/KitTestSupport.h"
#include "tests/support/TempDir.h"

#include "app/TSNHintManager.h"
#include "app/TSNUserSessionManager.h"
#include "platform/base/UserDefaults.h"

#include "editor/TSNDrawableElementView.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace editortest {

using Log = std::vector<std::string>;

/// A box element of the same content at every factor: content (w, h) x scale, inside a shadow
/// margin of shadowRadius on every side.
class BoxSnapshot : public TSNDrawableElementSnapshot {
public:
    // The content is kept unscaled, so processedImageScaledBy can apply both the state's scale and
    // the requested factor.
    BoxSnapshot(TSNDrawableElementState state, gfx::Size content)
        : TSNDrawableElementSnapshot(std::move(state)), m_content(content) {}

    // Builds the image at the state's size times k, with a pixel scale of 1. For example, content
    // 40 x 20 at scale 1.5, shadow 10 and k 2 gives a fill of 120 x 60 starting at (20, 20).
    gfx::Image processedImageScaledBy(double k) const override {
        const auto& s = state();
        gfx::ImageContext context({s.size.width * k, s.size.height * k}, gfx::Opacity::Translucent,
                                  1);
        const double margin = s.shadowRadius * k;
        // The fill's alpha is the state's opacity, so a translucent element paints a translucent
        // fill.
        context.canvas().setFillColor(s.color.withAlpha(s.opacity));
        context.canvas().fillRect(gfx::Rect(margin, margin, m_content.width * s.scale * k,
                                            m_content.height * s.scale * k));
        return context.takeImage();
    }

private:
    // Unscaled content size; the state's scale is applied at paint time.
    gfx::Size m_content;
};

// A view whose size is content times scale plus a shadow margin on each side. It counts its
// updateContent calls so tests can tell when a re-render happened.
class BoxElement : public TSNDrawableElementView {
public:
    explicit BoxElement(gfx::Size content, int type = 2, bool editable = false)
        : m_content(content), m_type(type), m_editable(editable) {}

    // Renders once right after creation, so a new element starts with contentUpdates at 1 and has
    // content to show.
    static std::shared_ptr<BoxElement> make(gfx::Size content, int type = 2,
                                            bool editable = false) {
        auto element = create<BoxElement>(content, type, editable);
        element->updateContent();
        return element;
    }

    int type() const override { return m_type; }
    bool editable() const override { return m_editable; }
    // For example, content 100 x 50 at scale 1 with shadow 10 gives 120 x 70.
    gfx::Size size() const override {
        const double margin = 2 * shadowRadius();
        return {m_content.width * scale() + margin, m_content.height * scale() + margin};
    }
    // Counts every call before handing on to the base, including calls the base may make itself.
    void updateContent() override {
        ++m_contentUpdates;
        TSNDrawableElementView::updateContent();
    }
    // The dirty rect is ignored; the whole content rectangle is painted with the same geometry as
    // BoxSnapshot at factor 1.
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        static_cast<void>(rect);
        canvas.setFillColor(color().withAlpha(opacity()));
        const double margin = shadowRadius();
        canvas.fillRect(
            gfx::Rect(margin, margin, m_content.width * scale(), m_content.height * scale()));
    }
    // The snapshot carries the current state and the unscaled content, so the image can be rebuilt
    // at any factor away from the view.
    std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const override {
        return std::make_shared<BoxSnapshot>(currentState(), m_content);
    }

    int contentUpdates() const { return m_contentUpdates; }

private:
    gfx::Size m_content;
    int m_type;
    bool m_editable;
    int m_contentUpdates = 0;
};

// Each recording delegate ignores the view arguments and appends a fixed word, so tests check only
// which callbacks fired and in what order.
class RecordingElementDelegate : public TSNDrawableElementDelegate {
public:
    void viewDidEditPressed(TSNDrawableElementView&) override { log.push_back("edit"); }
    void viewDidActivate(TSNDrawableElementView&) override { log.push_back("activate"); }
    void viewDidCrossPressed(TSNDrawableElementView&) override { log.push_back("cross"); }
    Log log;
};

class RecordingAlignDelegate : public TSNAutoAlignableViewDelegate {
public:
    void viewDidAutoAlignedToXAxis(TSNAutoAlignableView&, double x) override {
        // std::to_string prints six decimals, which is why tests expect strings such as "x
        // 100.000000".
        log.push_back("x " + std::to_string(x));
    }
    void viewDidAutoAlignedToYAxis(TSNAutoAlignableView&, double y) override {
        log.push_back("y " + std::to_string(y));
    }
    void viewDidEndAutoAlignToYAxis(TSNAutoAlignableView&) override { log.push_back("end y"); }
    void viewDidEndAutoAlignToXAxis(TSNAutoAlignableView&) override { log.push_back("end x"); }
    Log log;
};

class RecordingCanvasDelegate : public TSNDrawableElementsEditorDelegate {
public:
    void drawableElementsEditorViewEditElementPressed(TSNDrawableElementsEditorView&,
                                                      TSNDrawableElementView&) override {
        log.push_back("edit");
    }
    void drawableElementsEditorViewDidActivateDrawableElement(TSNDrawableElementsEditorView&,
                                                              TSNDrawableElementView&) override {
        log.push_back("activate");
    }
    void drawableElementsEditorViewDidDeactivateElements(TSNDrawableElementsEditorView&) override {
        log.push_back("deactivate");
    }
    Log log;
};

/// A visible 400 x 600 window with synthetic fingers, in a session that is not the first one
/// (so no tutorial hints show unless a test starts a first session).
class EditorTest : public kittest::KitTest {
protected:
    // Session state is set up before any view exists, so editor views created later read a later
    // launch. runUntilIdle lets the window finish appearing before a test starts.
    EditorTest() {
        startSession(false);
        m_window = kit::Window::make(gfx::Rect(0, 0, 400, 600));
        m_window->makeKeyAndVisible();
        runUntilIdle();
    }
    // Resets the singletons so the next test does not inherit hints or session flags from this
    // one.
    ~EditorTest() override {
        TSNHintManager::resetForTesting();
        TSNUserSessionManager::resetForTesting();
    }

    /// A new launch over fresh session flags, with no hint ever succeeded.
    void startSession(bool first) {
        // Each launch gets its own numbered defaults file, so a second startSession in the same
        // test starts from empty flags instead of reading the first launch's.
        m_defaults = std::make_shared<base::UserDefaults>(
            m_temp / ("defaults" + std::to_string(++m_launches) + ".json"));
        TSNUserSessionManager::resetForTesting(m_defaults, "1");
        if (!first) {
            // Touching the manager once consumes the first launch on this store. The reset that
            // follows reopens the same store, so the manager then sees a later launch.
            TSNUserSessionManager::sharedManager(); // the first launch passes
            TSNUserSessionManager::resetForTesting(m_defaults, "1");
        }
        TSNHintManager::resetForTesting();
        // Clears the stored success flags for hint types 0 to 3 from the standard defaults. Those
        // defaults are not the per-launch file, so an earlier success would otherwise suppress a
        // hint here.
        for (TSNHintManager::HintType type = 0; type < 4; ++type) {
            base::UserDefaults::standard().removeObject(TSNHintManager::hintKey(type));
        }
    }

    // Temporary directory that holds the per-launch defaults files.
    testsupport::TempDir m_temp;
    std::shared_ptr<base::UserDefaults> m_defaults;
    int m_launches = 0;

    std::shared_ptr<kit::Window> m_window;
    // Synthetic touches delivered to the window on the fixture's manual clock.
    kit::Fingers m_fingers;
};

} // namespace editortest
