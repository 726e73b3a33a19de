#pragma once

// The image panel: a back button, Photo and Presets (replace the photo from the library or by a
// background preset, both the editor's business through the delegate) and four tools that
// change the photo's adjustment model: Filter (the filter thumbnails), Blur, Brightness and
// Contrast. A tool is made each time its button becomes selected, given the panel's model and
// slid out beside the column; a second tap on its button hides it.

#include "tools/TSNPanelView.h"

#include <memory>

class TSNFilterPreviewsProvider;
class TSNImageEditor;
class TSNImagePanelView;

class TSNImagePanelDelegate {
public:
    virtual ~TSNImagePanelDelegate() = default;
    virtual void imagePanelBackPressed(TSNImagePanelView& panel) = 0;
    virtual void imagePanelPickImagePressed(TSNImagePanelView& panel) = 0;
    virtual void imagePanelPickPresetPressed(TSNImagePanelView& panel) = 0;
};

class TSNImagePanelView : public TSNPanelView {
public:
    explicit TSNImagePanelView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider);

    const std::shared_ptr<TSNFilterPreviewsProvider>& filterPreviewsProvider() const {
        return m_filterPreviewsProvider;
    }
    const std::shared_ptr<TSNImageEditor>& imageEditorToEdit() const { return m_imageEditorToEdit; }
    /// Stores the model the next tools get; a tool on show keeps the one it was given.
    void setImageEditorToEdit(std::shared_ptr<TSNImageEditor> editor) {
        m_imageEditorToEdit = std::move(editor);
    }

    std::shared_ptr<TSNImagePanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNImagePanelDelegate>& delegate) { m_delegate = delegate; }

    void setupContents() override;
    /// The column: back, "Photo", "Presets", "Filter", "Blur", "Brightness", "Contrast".
    std::vector<std::shared_ptr<kit::View>> imagePanelElements();

private:
    /// A selectable element that shows the tool `makeTool` gives while it is selected.
    std::shared_ptr<TSNPanelElementView>
    toolElement(std::string_view iconName, std::string title,
                std::function<std::shared_ptr<TSNToolView>(TSNImagePanelView&)> makeTool);
    /// A button that hides the tool on show and then tells the delegate.
    std::shared_ptr<TSNPanelElementView>
    delegateElement(std::string_view iconName, std::string title,
                    void (TSNImagePanelDelegate::*message)(TSNImagePanelView&));

    std::shared_ptr<TSNFilterPreviewsProvider> m_filterPreviewsProvider;
    std::shared_ptr<TSNImageEditor> m_imageEditorToEdit;
    std::weak_ptr<TSNImagePanelDelegate> m_delegate;
};
