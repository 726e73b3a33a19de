#include "artworks/TSNArtPanelView.h"

#include "text/TSNColorToolView.h"
#include "tools/TSNOpacityToolView.h"
#include "tools/TSNShadowToolView.h"

#include "editor/TSNDrawableElementView.h"
#include "editor/UIButton+TSNElements.h"

TSNArtPanelView::TSNArtPanelView(std::shared_ptr<TSNArtworksProvider> artworksProvider)
    : m_artworksProvider(std::move(artworksProvider)) {}

void TSNArtPanelView::setupContents() {
    TSNPanelView::setupContents();
    std::weak_ptr<TSNArtPanelView> weak = std::static_pointer_cast<TSNArtPanelView>(sharedView());
    auto back = tsn_menuBackButton();
    back->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self = weak.lock()) {
            self->backButtonPressed();
        }
    });
    auto add = TSNPanelElementView::elementWithIconName("add_icon.png", "Add");
    add->setSelectionBlock([weak](TSNPanelElementView& button) {
        const auto self = weak.lock();
        if (self && !button.isSelect()) {
            self->hidePresentedTool();
        }
    });
    setupWithElements({
        back,
        add,
        toolElement("color_icon.png", "Color", TSNToolView::factory<TSNColorToolView>()),
        toolElement("opacity_icon.png", "Opacity", TSNToolView::factory<TSNOpacityToolView>()),
        toolElement("shadow_icon.png", "Shadow", TSNToolView::factory<TSNShadowToolView>()),
    });
}

std::shared_ptr<TSNPanelElementView> TSNArtPanelView::toolElement(const char* icon, const char* title,
                                                                  TSNToolFactory factory) {
    auto element = TSNPanelElementView::elementWithIconName(icon, title);
    element->setRelatedToolClass(std::move(factory));
    std::weak_ptr<TSNArtPanelView> weak = std::static_pointer_cast<TSNArtPanelView>(sharedView());
    element->setSelectionBlock([weak](TSNPanelElementView& button) {
        if (const auto self = weak.lock()) {
            self->toggleRelatedTool(button, self->m_elementViewToEdit);
        }
    });
    return element;
}

void TSNArtPanelView::setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element) {
    m_elementViewToEdit = std::move(element);
    if (const auto& tool = presentedToolView()) {
        tool->editDrawableElement(m_elementViewToEdit);
    }
}

void TSNArtPanelView::backButtonPressed() {
    const auto keep = sharedView();
    if (m_elementViewToEdit) {
        m_elementViewToEdit->setIsActive(false);
    }
    if (const auto delegate = this->delegate()) {
        delegate->artPanelBackPressed(*this);
    }
}
