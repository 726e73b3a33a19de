#pragma once

// The image panel: a back button, Photo and Presets (replace the photo from the library or by a
// background preset) and the tools that change the photo's adjustment model.
//
// This is its least form: the filter, blur, brightness and contrast tools do not exist yet, so
// the panel has the back, Photo and Presets buttons only. The full panel keeps these names and
// messages.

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
    void setImageEditorToEdit(std::shared_ptr<TSNImageEditor> editor) {
        m_imageEditorToEdit = std::move(editor);
    }

    std::shared_ptr<TSNImagePanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNImagePanelDelegate>& delegate) { m_delegate = delegate; }

    void setupContents() override;

private:
    std::shared_ptr<TSNFilterPreviewsProvider> m_filterPreviewsProvider;
    std::shared_ptr<TSNImageEditor> m_imageEditorToEdit;
    std::weak_ptr<TSNImagePanelDelegate> m_delegate;
};
