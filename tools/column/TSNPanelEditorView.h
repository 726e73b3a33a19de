#pragma once

// The editor screen's left-hand column of panels: the menu, text, art and image panels, one
// shown at a time, sliding between them; hiding and showing the whole column; turning the
// panels' presses into requests to the editor screen (its data source and delegate); and
// letting touches outside the column and its open tool fall through to the canvas below.
//
// The editor screen lays the column over its whole view. Made by make(). Main thread.

#include "adjustments/TSNImagePanelView.h"
#include "artworks/TSNArtPanelView.h"
#include "text/TSNTextPanelView.h"
#include "tools/TSNPanelView.h"
#include "tools/column/TSNFloatingActionView.h"
#include "tools/column/TSNMenuPanelView.h"

#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <map>
#include <memory>

class TSNDrawableElementView;
class TSNFilterPreviewsProvider;
class TSNHintView;
class TSNImageEditor;
class TSNPanelEditorView;
class TSNResourcesProvider;
class TSNSVGArtwork;

/// What the column asks of the editor screen.
class TSNPanelEditorViewDataSource {
public:
    virtual ~TSNPanelEditorViewDataSource() = default;
    /// The element of `type` (1 text, 2 artwork) to edit; null when the canvas has none.
    virtual std::shared_ptr<TSNDrawableElementView>
    panelEditorElementToEditWithType(TSNPanelEditorView& panelEditor, int type) = 0;
    /// The photo's adjustment model, for the image panel's tools.
    virtual std::shared_ptr<TSNImageEditor>
    imageEditorToEditInPanelEditor(TSNPanelEditorView& panelEditor) = 0;
};

/// What the column asks the editor screen to do.
class TSNPanelEditorViewDelegate {
public:
    virtual ~TSNPanelEditorViewDelegate() = default;
    virtual void panelEditorAddTextPressed(TSNPanelEditorView& panelEditor) = 0;
    virtual void panelEditorDidAddArtwork(TSNPanelEditorView& panelEditor,
                                          const std::shared_ptr<TSNSVGArtwork>& artwork) = 0;
    virtual void panelEditorPickImagePressed(TSNPanelEditorView& panelEditor) = 0;
    virtual void panelEditorPickPresetPressed(TSNPanelEditorView& panelEditor) = 0;
    /// The menu's Restart (optional: nothing happens unless the receiver overrides it).
    virtual void panelEditorRestartPressed() {}
    /// The width the column plus its open tool is about to take.
    virtual void panelEditorWillTakeWidth(TSNPanelEditorView& panelEditor, double width) = 0;
};

class TSNPanelEditorView : public kit::View,
                           public TSNMenuPanelDelegate,
                           public TSNTextPanelDelegate,
                           public TSNArtPanelDelegate,
                           public TSNImagePanelDelegate,
                           public TSNPanelViewDelegate {
public:
    static constexpr double kSwitchDuration = 0.25;

    /// A column over the hub's font list and artworks and the given filter previews.
    static std::shared_ptr<TSNPanelEditorView>
    make(const TSNResourcesProvider& resourcesProvider,
         std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider);
    /// The same from the parts themselves (tests, tools).
    static std::shared_ptr<TSNPanelEditorView>
    make(std::shared_ptr<TSNFontsCollection> fontsCollection,
         std::shared_ptr<TSNArtworksProvider> artworksProvider,
         std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider);

    TSNPanelEditorView();
    ~TSNPanelEditorView() override;

    std::shared_ptr<TSNPanelEditorViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TSNPanelEditorViewDataSource>& dataSource) {
        m_dataSource = dataSource;
    }
    std::shared_ptr<TSNPanelEditorViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNPanelEditorViewDelegate>& delegate) {
        m_delegate = delegate;
    }

    const std::shared_ptr<TSNMenuPanelView>& menuPanel() const { return m_menuPanel; }
    const std::shared_ptr<TSNTextPanelView>& textPanel() const { return m_textPanel; }
    const std::shared_ptr<TSNArtPanelView>& artPanel() const { return m_artPanel; }
    const std::shared_ptr<TSNImagePanelView>& imagePanel() const { return m_imagePanel; }
    const std::shared_ptr<TSNPanelView>& presentedPanelView() const { return m_presentedPanelView; }
    const std::shared_ptr<kit::View>& panelContainer() const { return m_panelContainer; }
    const std::shared_ptr<TSNFloatingActionView>& floatingView() const { return m_floatingView; }
    const std::shared_ptr<TSNHintView>& presentedHintView() const { return m_presentedHintView; }
    const std::shared_ptr<TSNFilterPreviewsProvider>& filterPreviewsProvider() const {
        return m_filterPreviewsProvider;
    }

    bool isPanelHidden() const { return m_isPanelHidden; }
    void setPanelHidden(bool hidden);
    bool isRestartEnabled() const { return m_isRestartEnabled; }
    void setIsRestartEnabled(bool enabled);

    /// Opens the panel of the element's type (the menu for anything else, null included).
    void startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element);
    void startEditTextElement(const std::shared_ptr<TSNDrawableElementView>& element);
    void startEditArtElement(const std::shared_ptr<TSNDrawableElementView>& element);
    void startEditImage(const std::shared_ptr<TSNImageEditor>& imageEditor);
    void switchToMenuPanel();
    void switchToPanelView(const std::shared_ptr<TSNPanelView>& panel, bool isLeftToRight,
                           bool animated);

    void showMenuHintIfNeeded();
    void hideMenuHint();

    bool pointInside(gfx::Point point, const kit::Event* event) const override;
    std::shared_ptr<kit::View> hitTest(gfx::Point point, const kit::Event* event) override;

    // Menu panel.
    void menuPanelArtPressed(TSNMenuPanelView& panel) override;
    void menuPanelImagePressed(TSNMenuPanelView& panel) override;
    void menuPanelTextPressed(TSNMenuPanelView& panel) override;
    void menuRestartPressed() override;
    // Text panel.
    void textPanelAddPressed(TSNTextPanelView& panel) override;
    void textPanelBackPressed(TSNTextPanelView& panel) override;
    // Art panel.
    void artPanelDidAddArtwork(TSNArtPanelView& panel,
                               const std::shared_ptr<TSNSVGArtwork>& artwork) override;
    void artPanelBackPressed(TSNArtPanelView& panel) override;
    // Image panel.
    void imagePanelBackPressed(TSNImagePanelView& panel) override;
    void imagePanelPickImagePressed(TSNImagePanelView& panel) override;
    void imagePanelPickPresetPressed(TSNImagePanelView& panel) override;
    // Any panel.
    void panelViewWillTakeWidth(TSNPanelView& panel, double width) override;

private:
    void setupContents(std::shared_ptr<TSNFontsCollection> fontsCollection,
                       std::shared_ptr<TSNArtworksProvider> artworksProvider);
    void backToMenu();

    std::weak_ptr<TSNPanelEditorViewDataSource> m_dataSource;
    std::weak_ptr<TSNPanelEditorViewDelegate> m_delegate;
    std::shared_ptr<TSNFilterPreviewsProvider> m_filterPreviewsProvider;
    std::shared_ptr<TSNMenuPanelView> m_menuPanel;
    std::shared_ptr<TSNTextPanelView> m_textPanel;
    std::shared_ptr<TSNArtPanelView> m_artPanel;
    std::shared_ptr<TSNImagePanelView> m_imagePanel;
    std::shared_ptr<TSNPanelView> m_presentedPanelView;
    std::shared_ptr<kit::View> m_panelContainer;
    std::shared_ptr<kit::LayoutConstraint> m_containerLeft;
    std::map<const TSNPanelView*, std::vector<std::shared_ptr<kit::LayoutConstraint>>> m_panelConstraints;
    std::shared_ptr<TSNFloatingActionView> m_floatingView;
    std::shared_ptr<TSNHintView> m_presentedHintView;
    bool m_isPanelHidden = false;
    bool m_isRestartEnabled = false;
};
