#pragma once

// Shared pieces of the panel and tool tests: a visible window the size of the active phone or
// pad, synthetic fingers, the application's icons, fresh session flags (no first-run hints), an
// empty tool-state dictionary and an empty list of user-created colours.

#include "tests/editor/EditorTestSupport.h"

#include "tools/TSNColorManager.h"
#include "tools/TSNToolsConfigurations.h"

#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"

#include <memory>
#include <string_view>

namespace toolstest {

class ToolsTest : public kittest::KitTest {
protected:
    explicit ToolsTest(std::string_view profile = "phone-667")
        : m_deviceProfile(profile), m_icons(TSN_RESOURCES_DIR) {
        m_defaults = std::make_shared<base::UserDefaults>(m_temp / "defaults.json");
        TSNUserSessionManager::resetForTesting(m_defaults, "1");
        TSNUserSessionManager::sharedManager(); // the first launch passes: no hints
        TSNUserSessionManager::resetForTesting(m_defaults, "1");
        TSNHintManager::resetForTesting();
        for (TSNHintManager::HintType type = 0; type < 4; ++type) {
            base::UserDefaults::standard().removeObject(TSNHintManager::hintKey(type));
        }
        TSNToolsConfigurations::sharedConfigs().configs().clear();
        auto& colors = TSNColorManager::sharedManager();
        while (colors.customColorsNumber() > 0) {
            colors.removeCustomColorAtIndex(0);
        }
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_window->makeKeyAndVisible();
        runUntilIdle();
    }
    ~ToolsTest() override {
        TSNHintManager::resetForTesting();
        TSNUserSessionManager::resetForTesting();
        TSNToolsConfigurations::sharedConfigs().configs().clear();
    }

    /// Puts `view` in the window at `frame` and lays it out.
    void show(const std::shared_ptr<kit::View>& view, const gfx::Rect& frame) {
        view->setFrame(frame);
        m_window->addSubview(view);
        m_window->layoutIfNeeded();
        runFor(1);
    }

    /// Puts a panel in the window along its left edge, as tall as the window and as wide as it
    /// makes itself, and lets it settle.
    void showPanel(const std::shared_ptr<kit::View>& panel) {
        m_window->addSubview(panel);
        kit::LayoutConstraint::activate({
            panel->leftAnchor().constraintEqualTo(m_window->leftAnchor()),
            panel->topAnchor().constraintEqualTo(m_window->topAnchor()),
            panel->heightAnchor().constraintEqualTo(m_window->heightAnchor()),
        });
        m_window->layoutIfNeeded();
        runFor(1);
    }

    /// The centre of `view` in window coordinates.
    static gfx::Point centerOf(const kit::View& view) {
        return view.convertPointTo(
            gfx::Point(view.bounds().size.width / 2, view.bounds().size.height / 2), nullptr);
    }

    kit::ScopedDeviceProfile m_deviceProfile;
    kit::ScopedNamedImageCatalog m_icons;
    testsupport::TempDir m_temp;
    std::shared_ptr<base::UserDefaults> m_defaults;
    std::shared_ptr<kit::Window> m_window;
    kit::Fingers m_fingers;
};

} // namespace toolstest
