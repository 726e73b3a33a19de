/*
 * Builds the image panel's column of elements and wires each one either to the delegate or to a
 * tool. delegateElement makes non-selectable buttons that close any tool on show and then call one
 * delegate method through a member pointer. toolElement makes selectable buttons that create a
 * fresh tool on selection and hide it on deselection. Every closure holds the panel weakly and
 * does nothing once the panel is gone. Tools are created only when tapped, so each one gets the
 * model the panel holds at that moment.
 */
#include "adjustments/TSNImagePanelView.h"

#include "adjustments/TSNBlurToolView.h"
#include "adjustments/TSNBrightnessToolView.h"
#include "adjustments/TSNContrastToolView.h"
#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNFilterToolView.h"
#include "editor/UIButton+TSNElements.h"

TSNImagePanelView::TSNImagePanelView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider)
    : m_filterPreviewsProvider(std::move(filterPreviewsProvider)) {}

void TSNImagePanelView::setupContents() {
    TSNPanelView::setupContents();
    setupWithElements(imagePanelElements());
}

std::shared_ptr<TSNPanelElementView> TSNImagePanelView::delegateElement(
    std::string_view iconName, std::string title,
    void (TSNImagePanelDelegate::*message)(TSNImagePanelView&)) {
    const std::weak_ptr<TSNImagePanelView> weak =
        std::static_pointer_cast<TSNImagePanelView>(sharedView());
    auto element = TSNPanelElementView::elementWithIconName(iconName, std::move(title));
    // Not selectable, so tapping it leaves no element marked as selected.
    element->setSelectable(false);
    element->setSelectionBlock([weak, message](TSNPanelElementView&) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // The tool on show is hidden before the delegate runs, so it does not stay open above
        // whatever the delegate presents.
        self->hidePresentedTool();
        if (const auto delegate = self->delegate()) {
            ((*delegate).*message)(*self);
        }
    });
    return element;
}

std::shared_ptr<TSNPanelElementView> TSNImagePanelView::toolElement(
    std::string_view iconName, std::string title,
    std::function<std::shared_ptr<TSNToolView>(TSNImagePanelView&)> makeTool) {
    const std::weak_ptr<TSNImagePanelView> weak =
        std::static_pointer_cast<TSNImagePanelView>(sharedView());
    auto element = TSNPanelElementView::elementWithIconName(iconName, std::move(title));
    element->setSelectionBlock([weak, makeTool = std::move(makeTool)](TSNPanelElementView& tapped) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // A second tap deselects the element, and that deselection is what hides the tool.
        if (!tapped.isSelect()) {
            self->hidePresentedTool();
            return;
        }
        // A new tool is made on every selection, so it reflects the panel's current model.
        self->presentToolView(makeTool(*self), &tapped);
    });
    return element;
}

namespace {

// The same template serves Blur, Brightness and Contrast; each gets only the panel's model.
template <class Tool> std::shared_ptr<TSNToolView> tsnImagePanelSliderTool(TSNImagePanelView& panel) {
    auto tool = TSNToolView::create<Tool>();
    tool->setImageEditorToEdit(panel.imageEditorToEdit());
    return tool;
}

} // namespace

std::vector<std::shared_ptr<kit::View>> TSNImagePanelView::imagePanelElements() {
    const std::weak_ptr<TSNImagePanelView> weak =
        std::static_pointer_cast<TSNImagePanelView>(sharedView());
    auto back = tsn_menuBackButton();
    back->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        const auto self = weak.lock();
        if (const auto delegate = self ? self->delegate() : nullptr) {
            delegate->imagePanelBackPressed(*self);
        }
    });
    auto filter = toolElement("filter_icon.png", "Filter", [](TSNImagePanelView& panel) {
        if (panel.filterPreviewsProvider()) {
            // The thumbnails are refreshed before the tool subscribes, so the run reflects the
            // photo as it is now.
            panel.filterPreviewsProvider()->refresh();
        }
        auto tool = TSNToolView::create<TSNFilterToolView>(panel.filterPreviewsProvider());
        tool->setImageEditorToEdit(panel.imageEditorToEdit());
        return std::static_pointer_cast<TSNToolView>(tool);
    });
    // The vector's order is the column's order from top to bottom.
    return {back,
            delegateElement("menu_image_icon", "Photo", &TSNImagePanelDelegate::imagePanelPickImagePressed),
            delegateElement("menu_preset_icon", "Presets",
                            &TSNImagePanelDelegate::imagePanelPickPresetPressed),
            filter,
            toolElement("blur_icon.png", "Blur", tsnImagePanelSliderTool<TSNBlurToolView>),
            toolElement("brightness.png", "Brightness", tsnImagePanelSliderTool<TSNBrightnessToolView>),
            toolElement("contrast.png", "Contrast", tsnImagePanelSliderTool<TSNContrastToolView>)};
}
