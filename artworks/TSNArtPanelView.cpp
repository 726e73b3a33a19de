/*
 * Builds the art panel's row of elements and routes their taps. The row holds a back button, Add,
 * and three tool buttons. The tool buttons open tools bound to the element being edited. Add
 * presents an artworks list that hides itself on a pick and forwards the artwork to the delegate.
 * Callbacks capture a weak pointer to the panel, so buttons and tools never keep it alive, and a
 * callback that fires after the panel is gone does nothing. setElementViewToEdit keeps the open
 * tool pointed at the current element.
 */
#include "artworks/TSNArtPanelView.h"

#include "artworks/TSNArtworksToolView.h"

#include "text/TSNColorToolView.h"
#include "tools/TSNOpacityToolView.h"
#include "tools/TSNShadowToolView.h"

#include "editor/TSNDrawableElementView.h"
#include "editor/UIButton+TSNElements.h"

namespace {

// Describes one tool button in the panel: its icon file, its title, and the factory that builds
// its tool view.
struct ArtPanelToolButton {
    const char* icon;
    const char* title;
    TSNToolFactory factory;
};

} // namespace

TSNArtPanelView::TSNArtPanelView(std::shared_ptr<TSNArtworksProvider> artworksProvider)
    : m_artworksProvider(std::move(artworksProvider)) {}

// The base class sets up first, then the elements are laid out in order: back, Add, Color,
// Opacity, Shadow.
void TSNArtPanelView::setupContents() {
    TSNPanelView::setupContents();
    const std::weak_ptr<TSNArtPanelView> weak =
        std::static_pointer_cast<TSNArtPanelView>(sharedView());
    auto back = tsn_menuBackButton();
    back->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self = weak.lock()) {
            self->backButtonPressed();
        }
    });
    std::vector<std::shared_ptr<kit::View>> elements{back, addPanelElement()};
    const ArtPanelToolButton tools[] = {
        {"color_icon.png", "Color", TSNToolView::factory<TSNColorToolView>()},
        {"opacity_icon.png", "Opacity", TSNToolView::factory<TSNOpacityToolView>()},
        {"shadow_icon.png", "Shadow", TSNToolView::factory<TSNShadowToolView>()},
    };
    for (const auto& tool : tools) {
        auto element = TSNPanelElementView::elementWithIconName(tool.icon, tool.title);
        element->setRelatedToolClass(tool.factory);
        // The element to edit is read when the tap happens, not when the button is built, so later
        // calls to setElementViewToEdit are honoured.
        element->setSelectionBlock([weak](TSNPanelElementView& button) {
            if (const auto self = weak.lock()) {
                self->toggleRelatedTool(button, self->m_elementViewToEdit);
            }
        });
        elements.push_back(std::move(element));
    }
    setupWithElements(elements);
}

std::shared_ptr<TSNPanelElementView> TSNArtPanelView::addPanelElement() {
    auto element = TSNPanelElementView::elementWithIconName("add_icon.png", "Add");
    const std::weak_ptr<TSNArtPanelView> weak =
        std::static_pointer_cast<TSNArtPanelView>(sharedView());
    element->setSelectionBlock([weak](TSNPanelElementView& button) {
        if (const auto self = weak.lock()) {
            self->addPanelElementChanged(button);
        }
    });
    return element;
}

void TSNArtPanelView::addPanelElementChanged(TSNPanelElementView& button) {
    // Deselecting Add closes whatever tool is showing instead of opening a new list.
    if (!button.isSelect()) {
        hidePresentedTool();
        return;
    }
    // A fresh list is built on each selection, so its provider data and kept scroll place are read
    // anew every time.
    auto list = TSNToolView::create<TSNArtworksToolView>(m_artworksProvider);
    const std::weak_ptr<TSNArtPanelView> weak =
        std::static_pointer_cast<TSNArtPanelView>(sharedView());
    list->setSelectionBlock([weak](const std::shared_ptr<TSNSVGArtwork>& artwork) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // The list is hidden before the delegate runs, so a delegate that switches panels does not
        // find the list still open.
        self->hidePresentedTool();
        if (const auto target = self->delegate()) {
            target->artPanelDidAddArtwork(*self, artwork);
        }
    });
    presentToolView(list, &button);
}

void TSNArtPanelView::setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element) {
    m_elementViewToEdit = std::move(element);
    // Only an open tool is re-targeted. A tool opened later takes the element from the selection
    // callback instead.
    if (const auto& tool = presentedToolView()) {
        tool->editDrawableElement(m_elementViewToEdit);
    }
}

void TSNArtPanelView::backButtonPressed() {
    // Holds the panel alive while the delegate runs, since the delegate may remove the panel.
    const auto keep = sharedView();
    if (m_elementViewToEdit) {
        // The element being edited is deactivated before the delegate hears about the back press.
        m_elementViewToEdit->setIsActive(false);
    }
    if (const auto target = delegate()) {
        target->artPanelBackPressed(*this);
    }
}
