/*
 * Builds the text panel's row of controls and wires each one to the panel through closures that
 * hold only a weak pointer, so the controls never keep the panel alive. Add and Back are reported
 * to the delegate. Font builds a font tool from the panel's fonts collection, while the other four
 * tools are made from their factories through the base's toggleRelatedTool. The element to edit is
 * stored here and handed to whichever tool is open, both when a tool opens and when
 * setElementViewToEdit changes the element.
 */
#include "text/TSNTextPanelView.h"

#include "text/TSNAlignToolView.h"
#include "text/TSNColorToolView.h"
#include "text/TSNFontCell.h"
#include "text/TSNFontToolView.h"
#include "tools/TSNOpacityToolView.h"
#include "tools/TSNShadowToolView.h"

#include "editor/TSNDrawableElementView.h"
#include "editor/UIButton+TSNElements.h"

TSNTextPanelView::TSNTextPanelView(std::shared_ptr<TSNFontsCollection> fontsCollection)
    : m_fontsCollection(std::move(fontsCollection)) {
    // With no collection nothing is prewarmed; the null pointer is still handed to each font tool
    // as it is.
    if (m_fontsCollection) {
        // The font tool's samples, drawn ahead so that its first opening is quick.
        TSNFontCell::prewarmSamples(m_fontsCollection->fonts);
    }
}

void TSNTextPanelView::setupContents() {
    // The base's setup runs before the row is built, and the row goes to setupWithElements in the
    // order listed.
    TSNPanelView::setupContents();
    setupWithElements(textPanelElements());
}

std::vector<std::shared_ptr<kit::View>> TSNTextPanelView::textPanelElements() {
    return {
        backButton(),
        addPanelElement(),
        fontPanelElement(),
        toolElement("align_icon.png", "Align", TSNToolView::factory<TSNAlignToolView>()),
        toolElement("color_icon.png", "Color", TSNToolView::factory<TSNColorToolView>()),
        toolElement("opacity_icon.png", "Opacity", TSNToolView::factory<TSNOpacityToolView>()),
        toolElement("shadow_icon.png", "Shadow", TSNToolView::factory<TSNShadowToolView>()),
    };
}

std::shared_ptr<kit::Button> TSNTextPanelView::backButton() {
    auto button = tsn_menuBackButton();
    std::weak_ptr<TSNTextPanelView> weak = std::static_pointer_cast<TSNTextPanelView>(sharedView());
    button->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self = weak.lock()) {
            self->backButtonPressed();
        }
    });
    return button;
}

std::shared_ptr<TSNPanelElementView> TSNTextPanelView::addPanelElement() {
    auto element = TSNPanelElementView::elementWithIconName("add_icon.png", "Add");
    element->setSelectable(false);
    std::weak_ptr<TSNTextPanelView> weak = std::static_pointer_cast<TSNTextPanelView>(sharedView());
    element->setSelectionBlock([weak](TSNPanelElementView& button) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Judged by when the presses were made, not when they are handled: a double click
        // queued behind a slow add still adds one text, and two presses a second apart that
        // are handled together still add two.
        const double pressed = button.actionTime();
        // m_lastAddTime starts at -1, meaning no add yet. Example: presses at 10.0 and 10.3 add
        // one text, since 0.3 < 0.5. The ignored press does not move m_lastAddTime, so a third
        // press at 10.6 adds again.
        if (self->m_lastAddTime >= 0 && pressed - self->m_lastAddTime < kAddRepeatInterval) {
            return;
        }
        self->m_lastAddTime = pressed;
        // Any open tool is closed before the delegate adds the text.
        self->hidePresentedTool();
        if (const auto delegate = self->delegate()) {
            delegate->textPanelAddPressed(*self);
        }
    });
    return element;
}

std::shared_ptr<TSNPanelElementView> TSNTextPanelView::fontPanelElement() {
    auto element = TSNPanelElementView::elementWithIconName("text_icon.png", "Font");
    std::weak_ptr<TSNTextPanelView> weak = std::static_pointer_cast<TSNTextPanelView>(sharedView());
    element->setSelectionBlock([weak](TSNPanelElementView& button) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Each selection makes a fresh font tool, points it at the current element and anchors it
        // to the button; deselecting the button closes it.
        if (button.isSelect()) {
            auto tool = TSNToolView::create<TSNFontToolView>(self->m_fontsCollection);
            tool->editDrawableElement(self->m_elementViewToEdit);
            self->presentToolView(tool, &button);
        } else {
            self->hidePresentedTool();
        }
    });
    return element;
}

std::shared_ptr<TSNPanelElementView> TSNTextPanelView::toolElement(const char* icon,
                                                                   const char* title,
                                                                   TSNToolFactory factory) {
    auto element = TSNPanelElementView::elementWithIconName(icon, title);
    element->setRelatedToolClass(std::move(factory));
    std::weak_ptr<TSNTextPanelView> weak = std::static_pointer_cast<TSNTextPanelView>(sharedView());
    element->setSelectionBlock([weak](TSNPanelElementView& button) {
        if (const auto self = weak.lock()) {
            // toggleRelatedTool receives the button, which carries the factory set above, together
            // with the current element.
            self->toggleRelatedTool(button, self->m_elementViewToEdit);
        }
    });
    return element;
}

void TSNTextPanelView::setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element) {
    m_elementViewToEdit = std::move(element);
    // A null element is handed on as well.
    if (const auto& tool = presentedToolView()) {
        tool->editDrawableElement(m_elementViewToEdit);
    }
}

void TSNTextPanelView::backButtonPressed() {
    // Keeps the panel alive through the delegate call, which may release the panel's last other
    // owner.
    const auto keep = sharedView();
    if (m_elementViewToEdit) {
        // The element is deactivated before the delegate hears of Back.
        m_elementViewToEdit->setIsActive(false);
    }
    if (const auto delegate = this->delegate()) {
        delegate->textPanelBackPressed(*this);
    }
}
