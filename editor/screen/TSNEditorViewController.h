#pragma once

// The editing screen: the photo view with the canvas of text and artwork elements laid over
// it. It ties the user's actions together: a double tap on the canvas creates a text element
// and opens the text input on it, the panel column's requests add elements, replace the photo
// (through the photo roll or the preset picker; the elements stay) and restart (every element
// removed after a confirmation), and a size change scales the elements with the photo view.
//
// Views, from bottom to top: the photo view with the canvas, the panel column (added by the
// application), the save toast; the text input overlay and the Restart confirmation on top
// while they are open.

#include "app/TSNLayoutViewController.h"
#include "app/TSNToastView.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"
#include "editor/screen/TSNEditorScreenFactories.h"
#include "platform/base/Disposable.h"
#include "platform/gfx/Image.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "share/TSNEditorShareController.h"
#include "tools/column/TSNPanelEditorView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSNElementEditorView;
class TSNImageEditor;
class TSNFilterPreviewsProvider;
class TSNImageProcessor;
class TSNResourcesProvider;
class TSNSVGArtwork;
class TSNTextElementView;

/// What the editor tells the panel column. The application connects the column
/// (setPanelColumn); without one the editor only keeps the state.
class TSNEditorPanelColumn {
public:
    virtual ~TSNEditorPanelColumn() = default;
    virtual void setPanelHidden(bool hidden) = 0;
    /// The element to edit (null: back to the menu panel).
    virtual void startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element) = 0;
    /// The menu's Restart button shows only while the canvas holds elements.
    virtual void setIsRestartEnabled(bool enabled) = 0;
};

class TSNEditorViewController : public TSNLayoutViewController,
                                public TSNDrawableElementsEditorDelegate,
                                public TSNPanelEditorViewDataSource,
                                public TSNPanelEditorViewDelegate,
                                public TSNShareEditorHost {
public:
    static constexpr double kRestartFadeDuration = 0.3;
    /// The in-app message spot after a photo update.
    static constexpr std::int64_t kPhotoUpdateEvent = 4;

    static std::shared_ptr<TSNEditorViewController> make();
    TSNEditorViewController();
    ~TSNEditorViewController() override;

    // --- Photo ------------------------------------------------------------------------------
    /// editImage: gives or replaces the photo; a null image keeps the current one. Elements
    /// are never touched.
    void editImage(const gfx::Image& image);
    const gfx::Image& imageToEdit() const { return m_imageToEdit; }
    /// The preset source of the current background, when it came from the preset picker.
    const std::optional<std::string>& patternSource() const { return m_patternSource; }
    /// The same, reported by Send.
    std::optional<std::string> patternSource() override { return m_patternSource; }

    // --- Parts ------------------------------------------------------------------------------
    const std::shared_ptr<TSNImageEditorView>& imageEditorView() const { return m_imageEditorView; }
    const std::shared_ptr<TSNDrawableElementsEditorView>& drawableElementsEditorView() const {
        return m_drawableElementsEditorView;
    }
    const std::shared_ptr<TSNDrawableElementsRender>& elementsRender() const {
        return m_elementsRender;
    }
    const std::shared_ptr<TSNImageProcessor>& imageProcessor() const { return m_imageProcessor; }
    const std::shared_ptr<TSNFilterPreviewsProvider>& filterPreviewsProvider() const {
        return m_filterPreviewsProvider;
    }
    const std::shared_ptr<TSNToastView>& toastView() const { return m_toastView; }
    std::shared_ptr<TSNElementEditorView> elementEditorView() const {
        return m_elementEditorView.lock();
    }
    const std::shared_ptr<kit::View>& restartView() const { return m_restartView; }
    const std::shared_ptr<kit::TapGestureRecognizer>& addGestureRecognizer() const {
        return m_addGesture;
    }
    TSNResourcesProvider* resourcesProvider() const { return m_resourcesProvider; }

    // --- Panel column -----------------------------------------------------------------------
    /// Kept weakly; gets the current state at once.
    void setPanelColumn(const std::shared_ptr<TSNEditorPanelColumn>& column);
    bool isPanelHidden() const { return m_panelHidden; }
    bool isRestartEnabled() const { return m_restartEnabled; }
    /// The width the column and its open tool take (the share tool uses it).
    double panelWidth() const { return m_panelWidth; }

    // Data source answers.
    std::shared_ptr<TSNImageEditor> imageEditorToEditInPanelEditor() const;
    /// The topmost element of the type (1 text, 2 artwork), or null.
    std::shared_ptr<TSNDrawableElementView> panelEditorElementToEditWithType(int type) const;
    // Delegate answers.
    void panelEditorAddTextPressed();
    /// Pushes the photo roll; the photo picked there replaces the background.
    void panelEditorPickImagePressed();
    void panelEditorRestartPressed() override;

    // --- The panel column's data source and delegate ----------------------------------------
    std::shared_ptr<TSNDrawableElementView>
    panelEditorElementToEditWithType(TSNPanelEditorView& panelEditor, int type) override;
    std::shared_ptr<TSNImageEditor>
    imageEditorToEditInPanelEditor(TSNPanelEditorView& panelEditor) override;
    void panelEditorAddTextPressed(TSNPanelEditorView& panelEditor) override;
    void panelEditorDidAddArtwork(TSNPanelEditorView& panelEditor,
                                  const std::shared_ptr<TSNSVGArtwork>& artwork) override;
    void panelEditorPickImagePressed(TSNPanelEditorView& panelEditor) override;
    void panelEditorPickPresetPressed(TSNPanelEditorView& panelEditor) override;
    void panelEditorWillTakeWidth(TSNPanelEditorView& panelEditor, double width) override;
    // --- What Send needs of the screen -------------------------------------------------------
    void renderComposite(std::function<void(gfx::Image)> completion) override;
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override;
    void setEditingChromeHidden(bool hidden) override;
    void showSuccessToast() override;
    /// Two seconds after Send: one colour event per element on the canvas at that moment.
    void reportDrawableElementsState() override;
    /// The share tool over the screen and the controller behind it (made when the view loads).
    const std::shared_ptr<TSNShareToolView>& shareToolView() const { return m_shareToolView; }
    const std::shared_ptr<TSNEditorShareController>& shareController() const {
        return m_shareController;
    }

    /// The panel column over the screen (made when the view loads).
    const std::shared_ptr<TSNPanelEditorView>& panelEditorView() const { return m_panelEditorView; }

    // --- Canvas delegate --------------------------------------------------------------------
    void drawableElementsEditorViewEditElementPressed(TSNDrawableElementsEditorView& view,
                                                      TSNDrawableElementView& element) override;
    void
    drawableElementsEditorViewDidActivateDrawableElement(TSNDrawableElementsEditorView& view,
                                                         TSNDrawableElementView& element) override;
    void
    drawableElementsEditorViewDidDeactivateElements(TSNDrawableElementsEditorView& view) override;

    // --- Operations -------------------------------------------------------------------------
    /// Opens the text input on the element.
    void editDrawableElement(const std::shared_ptr<TSNDrawableElementView>& element);
    /// A new text element in the active style (font, alignment, colour; white without one).
    std::shared_ptr<TSNTextElementView> actualTextElement() const;
    /// Detects the photo's colours; the detail colour becomes the active colour and the first
    /// user colour. A result for an older photo is ignored.
    void detectImageColors(const gfx::Image& image);
    /// Detection results that have come back, those of older photos included.
    std::uint64_t colorDetectionsReported() const { return m_colorDetectionsReported; }
    /// Shows the Restart confirmation; Remove runs `removeAction`.
    void showResetAlertWithRemoveAction(std::function<void()> removeAction);
    void hideRestartView();
    std::shared_ptr<kit::View> makeRestartViewWithRemoveAction(std::function<void()> removeAction);
    /// The canvas double tap: a new empty text element at the tap, opened for typing.
    void addGesture(kit::TapGestureRecognizer& recognizer);
    /// The canvas state after text input: crosses hidden while the preview button is selected,
    /// shown otherwise.
    void updateElementEditorState();

    /// Moves the photo up, as far as the room above it allows, so that the share tool (the Send
    /// circle, or the open share panel) does not cover its bottom.
    void keepPhotoClearOfTheShareTool(bool animated);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    void
    willTransitionToSize(gfx::Size size,
                         const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    void setupResourcesProvider();
    void setupImageEditorView();
    void setupDrawableElementsEditorView();
    void setupFilterPreviewsProvider();
    void setupPanelEditorView();
    void setupShareToolView();
    void setupToastView();
    void setupGestures();
    void bindRestartEnabled();
    void setPanelHidden(bool hidden);
    bool isPreviewSelected() const;
    /// Scales the elements with the photo view for a screen of `size`.
    void scaleElementsForSize(gfx::Size size);
    void startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element);
    /// Answers a background picker with the picked image and its preset source (none for a
    /// photo).
    using BackgroundAnswer =
        std::function<void(const gfx::Image& image, const std::optional<std::string>& source)>;
    /// Pushes the picker `make` builds around `answer`; the first answer replaces the
    /// background, later ones of the same opening are ignored.
    void pushBackgroundPicker(
        const std::function<std::shared_ptr<kit::ViewController>(const BackgroundAnswer&)>& make);
    void pickedBackground(const gfx::Image& image, const std::optional<std::string>& source);
    std::shared_ptr<TSNEditorViewController> sharedSelf();

    gfx::Image m_imageToEdit;
    std::shared_ptr<TSNImageEditorView> m_imageEditorView;
    std::shared_ptr<TSNDrawableElementsEditorView> m_drawableElementsEditorView;
    std::shared_ptr<TSNDrawableElementsRender> m_elementsRender;
    std::shared_ptr<TSNImageProcessor> m_imageProcessor;
    std::shared_ptr<TSNFilterPreviewsProvider> m_filterPreviewsProvider;
    std::shared_ptr<TSNToastView> m_toastView;
    TSNResourcesProvider* m_resourcesProvider = nullptr;
    std::weak_ptr<TSNElementEditorView> m_elementEditorView;
    /// The element a double tap just placed, until its first text is in.
    std::weak_ptr<TSNDrawableElementView> m_placedElement;
    std::shared_ptr<kit::View> m_restartView;
    std::optional<std::string> m_patternSource;
    std::shared_ptr<kit::TapGestureRecognizer> m_addGesture;
    std::weak_ptr<TSNEditorPanelColumn> m_panelColumn;
    std::shared_ptr<TSNPanelEditorView> m_panelEditorView;
    std::shared_ptr<TSNShareToolView> m_shareToolView;
    std::shared_ptr<TSNEditorShareController> m_shareController;
    std::shared_ptr<TSNEditorPanelColumn> m_panelColumnLink;
    bool m_panelHidden = false;
    bool m_restartEnabled = false;
    double m_panelWidth = 0;
    /// Counts photos given for colour detection; a result carrying an older number is stale.
    std::uint64_t m_photoGeneration = 0;
    std::uint64_t m_colorDetectionsReported = 0;
    std::uint64_t m_lastTransitionId = 0;
    base::DisposeBag m_bindings;
};
