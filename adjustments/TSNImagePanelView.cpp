#include "adjustments/TSNImagePanelView.h"

#include "editor/UIButton+TSNElements.h"

TSNImagePanelView::TSNImagePanelView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider)
    : m_filterPreviewsProvider(std::move(filterPreviewsProvider)) {}

void TSNImagePanelView::setupContents() {
    TSNPanelView::setupContents();
    std::weak_ptr<TSNImagePanelView> weak = std::static_pointer_cast<TSNImagePanelView>(sharedView());
    auto back = tsn_menuBackButton();
    back->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        const auto self = weak.lock();
        if (const auto delegate = self ? self->delegate() : nullptr) {
            delegate->imagePanelBackPressed(*self);
        }
    });
    auto photo = TSNPanelElementView::elementWithIconName("menu_image_icon", "Photo");
    photo->setSelectable(false);
    photo->setSelectionBlock([weak](TSNPanelElementView&) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->hidePresentedTool();
        if (const auto delegate = self->delegate()) {
            delegate->imagePanelPickImagePressed(*self);
        }
    });
    auto presets = TSNPanelElementView::elementWithIconName("menu_preset_icon", "Presets");
    presets->setSelectable(false);
    presets->setSelectionBlock([weak](TSNPanelElementView&) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->hidePresentedTool();
        if (const auto delegate = self->delegate()) {
            delegate->imagePanelPickPresetPressed(*self);
        }
    });
    setupWithElements({back, photo, presets});
}
