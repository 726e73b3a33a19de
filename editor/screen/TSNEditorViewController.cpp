/*
 * Runs the photo editor screen. It builds the photo view, an element canvas laid over it, the
 * panel column, the share tool and a toast, and it acts as the delegate or data source of each. A
 * new photo, from editImage or from a background picker pushed through the navigation container,
 * updates the photo view, restarts the filter thumbnails and starts a colour detection; a
 * generation counter drops answers for older photos. The column's hidden and restart-enabled state
 * lives in this controller and is pushed to whichever column is linked. Most callbacks hold the
 * controller weakly, so answers that arrive after it is gone are ignored.
 */
#include "editor/screen/TSNEditorViewController.h"

#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNImageProcessor.h"
#include "analytics/TSNStats.h"
#include "app/TSNNavigationChildController.h"
#include "content/TSNResourcesProvider.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNShareToolView.h"
#include "text/TSNElementEditorView.h"
#include "text/TSNElementsConfigurations.h"
#include "text/TSNTextElementView.h"
#include "tools/TSNColorManager.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"
#include "ui/VXRImageColorsDetector.h"

#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/kit/Button.h"
#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/Device.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/typeset/FontRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTSNEditorViewControllerLog = "editor";
/// An element narrower or lower than this (canvas points) counts as invisible.
constexpr double kSmallestVisibleSide = 1;

// Rejects NaN, both infinities, zero and negative sizes, so callers can divide by a side or
// compare against it without a special case.
bool isUsableSide(double side) {
    return std::isfinite(side) && side > 0;
}

} // namespace

// make_shared is needed because sharedSelf relies on shared_from_this. That works only for an
// object owned by a shared_ptr, so the setup steps in viewDidLoad would fail on an instance
// created any other way.
std::shared_ptr<TSNEditorViewController> TSNEditorViewController::make() {
    return std::make_shared<TSNEditorViewController>();
}

TSNEditorViewController::TSNEditorViewController()
    : m_elementsRender(std::make_shared<TSNDrawableElementsRender>()) {
    // The content hub is fetched once, when the controller is built. If the factory is empty it
    // stays null, and the filter previews then get no filters provider.
    setupResourcesProvider();
}

TSNEditorViewController::~TSNEditorViewController() = default;

// Valid only after make has wrapped the object, so it cannot be called from the constructor.
std::shared_ptr<TSNEditorViewController> TSNEditorViewController::sharedSelf() {
    return std::static_pointer_cast<TSNEditorViewController>(shared_from_this());
}

void TSNEditorViewController::setupResourcesProvider() {
    const auto& factory = TSNEditorScreenFactories::shared().resourcesProvider;
    m_resourcesProvider = factory ? factory() : nullptr;
}

// --- View ----------------------------------------------------------------------------------

void TSNEditorViewController::loadView() {
    auto content = kit::View::make(kit::Screen::main().bounds());
    // Clipping keeps elements dragged past the screen edge from drawing outside it.
    content->setClipsToBounds(true);
    setView(content);
}

// The order matters. The canvas is added inside the photo view, so the photo view comes first. The
// processor needs the photo view and the canvas, the panel needs the previews provider, and both
// the gestures and the restart binding attach to the canvas.
void TSNEditorViewController::viewDidLoad() {
    view()->setBackgroundColor(tsn_defaultBackgroundColor());
    setupImageEditorView();
    setupDrawableElementsEditorView();
    setupFilterPreviewsProvider();
    setupPanelEditorView();
    setupShareToolView();
    setupToastView();
    setupGestures();
    bindRestartEnabled();
}

void TSNEditorViewController::viewDidLayoutSubviews() {
    // The base layout runs first so the bounds read below are final; the photo offset then follows
    // the layout without animation.
    TSNLayoutViewController::viewDidLayoutSubviews();
    keepPhotoClearOfTheShareTool(false);
}

void TSNEditorViewController::keepPhotoClearOfTheShareTool(bool animated) {
    // Skipped until the view, the photo view and the share tool all exist, and again below when
    // either height is unusable.
    if (!isViewLoaded() || !m_imageEditorView || !m_shareToolView) {
        return;
    }
    const double screenHeight = view()->bounds().height();
    const double photoHeight = m_imageEditorView->bounds().height();
    if (!isUsableSide(screenHeight) || !isUsableSide(photoHeight)) {
        return;
    }
    // A short screen (the 480-point phone) lets Send and the share panel lie over a square
    // photo's bottom; the room above the centred photo lets it move up instead.
    const double roomAbove = std::max(0.0, (screenHeight - photoHeight) / 2);
    // Worked example: on a 480-point screen with a 320-point photo, roomAbove is 80 and the
    // centred photo ends at 400. If the share tool covers 100 points, its top is at 380 and the
    // photo moves up by 20; if it covers 200 points, the raw offset of 120 is clamped to 80.
    const double centredBottom = roomAbove + photoHeight;
    const double coveredTop = screenHeight - m_shareToolView->coveredBottomHeight();
    const double offset = std::clamp(centredBottom - coveredTop, 0.0, roomAbove);
    // The 0.01 margin stops each layout pass from setting, and so possibly animating, an offset
    // that has not really changed.
    if (std::abs(offset - m_imageEditorView->bottomOffset()) > 0.01) {
        m_imageEditorView->setBottomOffset(offset, animated);
    }
}

void TSNEditorViewController::setupImageEditorView() {
    m_imageEditorView = TSNImageEditorView::make();
    m_imageEditorView->presentInView(view());
    // m_imageToEdit may still be null here if no photo was handed over before the view loaded;
    // editImage fills it in later.
    m_imageEditorView->updateImage(m_imageToEdit);
}

void TSNEditorViewController::setupDrawableElementsEditorView() {
    m_drawableElementsEditorView = TSNDrawableElementsEditorView::make();
    m_drawableElementsEditorView->setDelegate(sharedSelf());
    m_imageEditorView->addSubview(m_drawableElementsEditorView);
    const auto photoView = std::static_pointer_cast<kit::View>(m_imageEditorView);
    // The canvas matches the photo view's edges, so points in the canvas are points on the photo.
    kit::makeConstraints(*m_drawableElementsEditorView,
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(photoView); });
}

void TSNEditorViewController::setupFilterPreviewsProvider() {
    // The processor reads the photo view, the element render and the canvas, so it is made only
    // after all three exist.
    m_imageProcessor = TSNImageProcessor::processorWithImageEditorView(
        m_imageEditorView, m_elementsRender, m_drawableElementsEditorView);
    m_filterPreviewsProvider = TSNFilterPreviewsProvider::make(
        m_resourcesProvider ? m_resourcesProvider->filtersProvider() : nullptr, m_imageProcessor);
}

namespace {

/// Passes the editor's requests on to the panel column it shows.
class PanelColumnLink : public TSNEditorPanelColumn {
public:
    // Holds the column weakly, so the link does not keep it alive; after the column is gone, each
    // request is dropped.
    explicit PanelColumnLink(std::weak_ptr<TSNPanelEditorView> column)
        : m_column(std::move(column)) {}
    void setPanelHidden(bool hidden) override {
        if (const auto column = m_column.lock()) {
            column->setPanelHidden(hidden);
        }
    }
    void startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element) override {
        if (const auto column = m_column.lock()) {
            column->startEditWithElement(element);
        }
    }
    void setIsRestartEnabled(bool enabled) override {
        if (const auto column = m_column.lock()) {
            column->setIsRestartEnabled(enabled);
        }
    }

private:
    std::weak_ptr<TSNPanelEditorView> m_column;
};

} // namespace

void TSNEditorViewController::setupPanelEditorView() {
    const auto& factories = TSNEditorScreenFactories::shared();
    TSNResourcesProvider* hub =
        factories.resourcesProvider ? factories.resourcesProvider() : nullptr;
    // With a hub, the column uses the hub's content; without one, the same column is built with
    // null sources and only the filter previews.
    m_panelEditorView = hub ? TSNPanelEditorView::make(*hub, m_filterPreviewsProvider)
                            : TSNPanelEditorView::make(nullptr, nullptr, m_filterPreviewsProvider);
    m_panelEditorView->setDataSource(sharedSelf());
    m_panelEditorView->setDelegate(sharedSelf());
    view()->addSubview(m_panelEditorView);
    const auto screen = view();
    kit::makeConstraints(*m_panelEditorView,
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(screen); });
    // m_panelColumn is read through lock(), so this strong m_panelColumnLink is what keeps the
    // link alive. setPanelColumn then pushes the current hidden and restart state to it.
    m_panelColumnLink = std::make_shared<PanelColumnLink>(m_panelEditorView);
    setPanelColumn(m_panelColumnLink);
}

std::shared_ptr<TSNDrawableElementView>
TSNEditorViewController::panelEditorElementToEditWithType(TSNPanelEditorView& panelEditor,
                                                          int type) {
    // The panel argument is not used; these panel delegate methods pass on to the argument-free
    // versions, so each request follows one path.
    static_cast<void>(panelEditor);
    return panelEditorElementToEditWithType(type);
}

std::shared_ptr<TSNImageEditor>
TSNEditorViewController::imageEditorToEditInPanelEditor(TSNPanelEditorView& panelEditor) {
    static_cast<void>(panelEditor);
    return imageEditorToEditInPanelEditor();
}

void TSNEditorViewController::panelEditorAddTextPressed(TSNPanelEditorView& panelEditor) {
    static_cast<void>(panelEditor);
    panelEditorAddTextPressed();
}

void TSNEditorViewController::panelEditorDidAddArtwork(
    TSNPanelEditorView& panelEditor, const std::shared_ptr<TSNSVGArtwork>& artwork) {
    static_cast<void>(panelEditor);
    const auto& factory = TSNEditorScreenFactories::shared().artworkElement;
    // Adds nothing unless there is an artwork, an artwork factory and a canvas.
    if (!artwork || !factory || !m_drawableElementsEditorView) {
        return;
    }
    const auto element = factory(artwork);
    if (!element) {
        base::Log::warning(kTSNEditorViewControllerLog,
                           "the artwork cannot be drawn; nothing added");
        return;
    }
    const gfx::Size size = element->size();
    // Written as !(x >= 1) so a NaN side fails the test too, where a plain x < 1 would let it
    // through.
    if (!(size.width >= kSmallestVisibleSide) || !(size.height >= kSmallestVisibleSide)) {
        base::Log::warning(kTSNEditorViewControllerLog, "the artwork has no size; nothing added");
        return;
    }
    // A new artwork takes the active colour, the same colour a new text element gets.
    element->setColor(TSNElementsConfigurations::sharedConfigs().activeColor());
    m_drawableElementsEditorView->addDrawableElement(element);
}

void TSNEditorViewController::panelEditorPickImagePressed(TSNPanelEditorView& panelEditor) {
    static_cast<void>(panelEditor);
    panelEditorPickImagePressed();
}

void TSNEditorViewController::panelEditorPickPresetPressed(TSNPanelEditorView& panelEditor) {
    static_cast<void>(panelEditor);
    const auto& factory = TSNEditorScreenFactories::shared().imagePresetViewController;
    if (!factory) {
        return;
    }
    // pushBackgroundPicker calls this lambda before returning, so the raw this and the reference
    // to the static factory entry are still valid when it runs. Only the answer is kept by the
    // picker's completion.
    pushBackgroundPicker([this, &factory](const BackgroundAnswer& answer) {
        return factory(m_resourcesProvider,
                       [answer](const gfx::Image& image, const std::string& source) {
                           answer(image, source);
                       });
    });
}

void TSNEditorViewController::panelEditorWillTakeWidth(TSNPanelEditorView& panelEditor,
                                                       double width) {
    static_cast<void>(panelEditor);
    // A non-finite width counts as no column at all.
    m_panelWidth = std::isfinite(width) ? width : 0;
    if (m_drawableElementsEditorView) {
        // The column lies over the photo's left part: the canvas's hints keep clear of it.
        m_drawableElementsEditorView->setCoveredLeftEdge(view(), m_panelWidth);
    }
    if (m_shareToolView) {
        // The share tool gets the same width so its layout keeps clear of the column.
        TSNEditorShareController::panelEditorWillTakeWidth(*m_shareToolView, m_panelWidth);
    }
}

void TSNEditorViewController::setupShareToolView() {
    // The share controller reaches back to this screen through the host interface, and it serves
    // the tool view as both data source and delegate.
    m_shareController =
        TSNEditorShareController::make(std::static_pointer_cast<TSNShareEditorHost>(sharedSelf()),
                                       TSNImageGalleryProvider::make());
    m_shareToolView = TSNShareToolView::make();
    m_shareToolView->setDataSource(m_shareController);
    m_shareToolView->setDelegate(m_shareController);
    m_shareToolView->presentInView(view());
}

void TSNEditorViewController::renderComposite(std::function<void(gfx::Image)> completion) {
    if (!m_imageProcessor) {
        // Without a processor, the caller still gets its answer, as a null image.
        completion({});
        return;
    }
    m_imageProcessor->processedImage(
        [completion = std::move(completion)](const gfx::Image& image) { completion(image); });
}

std::shared_ptr<kit::ViewController> TSNEditorViewController::viewControllerToShareFrom() {
    return sharedSelf();
}

// Hiding the chrome sets the canvas state before hiding the column, and the photo offset is then
// recomputed with animation.
void TSNEditorViewController::setEditingChromeHidden(bool hidden) {
    m_drawableElementsEditorView->setState(hidden ? 1 : 0);
    setPanelHidden(hidden);
    // Send opened the share panel or it closed: the photo makes room for it, or takes its
    // place back.
    keepPhotoClearOfTheShareTool(true);
}

void TSNEditorViewController::showSuccessToast() {
    m_toastView->showToast();
}

void TSNEditorViewController::reportDrawableElementsState() {
    if (!m_drawableElementsEditorView) {
        return;
    }
    const auto& colors = TSNColorManager::sharedManager();
    TSNStats::logDrawableElementsState(
        m_drawableElementsEditorView->drawableElements(),
        [&colors](const std::shared_ptr<TSNDrawableElementView>& element) {
            // A null element counts as not using a custom colour.
            return element && colors.colorIsCustom(element->color());
        });
}

void TSNEditorViewController::setupToastView() {
    m_toastView = TSNToastView::make();
    m_toastView->setTitle(base::localized("Image was saved successfully"));
    m_toastView->addToView(view());
}

void TSNEditorViewController::setupGestures() {
    m_addGesture = std::make_shared<kit::TapGestureRecognizer>();
    // A double tap on the canvas places a new text element.
    m_addGesture->setNumberOfTapsRequired(2);
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    m_addGesture->addTarget([weakSelf](kit::GestureRecognizer& recognizer) {
        if (const auto self = weakSelf.lock()) {
            // The cast holds because this target is added only to m_addGesture, which is a tap
            // recogniser.
            self->addGesture(static_cast<kit::TapGestureRecognizer&>(recognizer));
        }
    });
    m_drawableElementsEditorView->addGestureRecognizer(m_addGesture);
}

void TSNEditorViewController::bindRestartEnabled() {
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    // The subscription is kept in m_bindings, and the value is also stored in m_restartEnabled, so
    // a column linked later through setPanelColumn gets it too.
    m_bindings.add(m_drawableElementsEditorView->observableDrawableElements().subscribe(
        [weakSelf](const TSNDrawableElementsEditorView::Elements& elements) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            self->m_restartEnabled = !elements.empty();
            if (const auto column = self->m_panelColumn.lock()) {
                column->setIsRestartEnabled(self->m_restartEnabled);
            }
        }));
}

// --- Photo ---------------------------------------------------------------------------------

void TSNEditorViewController::editImage(const gfx::Image& image) {
    // The review event fires when a photo was already set or the photo view exists, before the
    // null check below, so a null image can still fire it.
    if (!m_imageToEdit.isNull() || m_imageEditorView) {
        tsn_showRateReviewEvent(kPhotoUpdateEvent);
    }
    // A null image changes nothing else: the current photo, the thumbnails and the active colour
    // stay as they were.
    if (image.isNull()) {
        return;
    }
    m_imageToEdit = image;
    if (m_imageEditorView) {
        m_imageEditorView->updateImage(image);
    }
    if (m_filterPreviewsProvider) {
        m_filterPreviewsProvider->reset(); // the thumbnails showed the previous photo
    }
    detectImageColors(image);
}

void TSNEditorViewController::detectImageColors(const gfx::Image& image) {
    // Each call numbers its request. If photo A takes generation 1 and photo B then takes 2, A's
    // late answer carries 1 and is dropped, so only B's colour is applied.
    const std::uint64_t generation = ++m_photoGeneration;
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    VXRImageColorsDetector::detectColorsForImage(
        image, [weakSelf, generation](const VXRImageColors& colors) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // Counted before the generation check, so stale answers are included in this count.
            ++self->m_colorDetectionsReported;
            if (generation != self->m_photoGeneration) {
                return; // a newer photo came meanwhile
            }
            if (!colors.detailColor) {
                return;
            }
            // The photo's detail colour becomes the active colour for new elements and is added to
            // the custom colours.
            TSNElementsConfigurations::sharedConfigs().setActiveColor(*colors.detailColor);
            TSNColorManager::sharedManager().addCustomColor(*colors.detailColor);
        });
}

// --- Elements ------------------------------------------------------------------------------

std::shared_ptr<TSNTextElementView> TSNEditorViewController::actualTextElement() const {
    auto element = TSNTextElementView::make();
    auto& configs = TSNElementsConfigurations::sharedConfigs();
    element->setTextAlignment(configs.activeAlignment());
    element->setColor(configs.activeColor());
    element->updateFontName(
        TSNElementsConfigurations::resolvableFontName(configs.activeFontName()));
    const gfx::Size size = element->size();
    // A size under one point, or NaN, means the font drew nothing visible; the element falls back
    // to the default style font, and the second size is not checked again.
    if (!(size.width >= kSmallestVisibleSide) || !(size.height >= kSmallestVisibleSide)) {
        // The active font gives no visible text: use the default style font instead.
        base::Log::warning(kTSNEditorViewControllerLog,
                           "the active font draws nothing; using the default font");
        element->updateFontName(typeset::FontRegistry::kDefaultStyleFontName);
    }
    return element;
}

void TSNEditorViewController::addGesture(kit::TapGestureRecognizer& recognizer) {
    // Ignored while an element editor is open, so a double tap during typing does not place a
    // second element.
    if (!m_drawableElementsEditorView || elementEditorView()) {
        return;
    }
    setPanelHidden(true);
    const gfx::Point point = recognizer.locationInView(m_drawableElementsEditorView.get());
    auto element = actualTextElement();
    // The element starts with empty text at the tap point and is remembered as placed, so the
    // editor's completion can move it back inside once it has a size.
    element->setText("");
    m_drawableElementsEditorView->addDrawableElement(element, point);
    m_placedElement = element;
    editDrawableElement(element);
}

void TSNEditorViewController::editDrawableElement(
    const std::shared_ptr<TSNDrawableElementView>& element) {
    // Only one element editor can be open at a time, and none opens before the view is loaded.
    if (!element || elementEditorView() || !isViewLoaded()) {
        return;
    }
    m_drawableElementsEditorView->setState(TSNDrawableElementsEditorView::kStateEditing);
    setPanelHidden(true);
    auto editor = TSNElementEditorView::make();
    editor->presentInView(view());
    m_elementEditorView = editor;
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    editor->setCompletion([weakSelf](const std::shared_ptr<TSNDrawableElementView>& edited) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // The order matters: the canvas state is reset first, then an invalid element is removed
        // or the element just placed is pulled inside the photo, and only then is the placed
        // element forgotten and the hint shown.
        self->updateElementEditorState();
        if (edited && !edited->isValid()) {
            self->m_drawableElementsEditorView->removeElement(edited);
        } else if (edited && edited == self->m_placedElement.lock()) {
            // Centred on the double tap, a text typed near an edge ran off the photo with its
            // delete cross cut in half: once it has its size it is moved in as far as needed.
            self->m_drawableElementsEditorView->keepElementInside(*edited);
        }
        self->m_placedElement.reset();
        self->m_drawableElementsEditorView->showTextHintIfNeeded();
        // Preview stays on through text input: the column comes back only without it.
        self->setPanelHidden(self->isPreviewSelected());
    });
    editor->startElementEditing(element);
}

bool TSNEditorViewController::isPreviewSelected() const {
    // Without a share tool, preview counts as off.
    return m_shareToolView && m_shareToolView->previewButtonSelected();
}

void TSNEditorViewController::updateElementEditorState() {
    if (m_drawableElementsEditorView) {
        // While preview is on, the canvas stays in its editing state even after text input ends.
        m_drawableElementsEditorView->setState(isPreviewSelected()
                                                   ? TSNDrawableElementsEditorView::kStateEditing
                                                   : TSNDrawableElementsEditorView::kStateNormal);
    }
}

// --- Canvas answers ------------------------------------------------------------------------

void TSNEditorViewController::drawableElementsEditorViewEditElementPressed(
    TSNDrawableElementsEditorView& view, TSNDrawableElementView& element) {
    static_cast<void>(view);
    // The element's shared view is cast back to the element type. This holds because the canvas
    // reports only drawable elements.
    editDrawableElement(std::static_pointer_cast<TSNDrawableElementView>(element.sharedView()));
}

void TSNEditorViewController::drawableElementsEditorViewDidActivateDrawableElement(
    TSNDrawableElementsEditorView& view, TSNDrawableElementView& element) {
    static_cast<void>(view);
    startEditWithElement(std::static_pointer_cast<TSNDrawableElementView>(element.sharedView()));
}

void TSNEditorViewController::drawableElementsEditorViewDidDeactivateElements(
    TSNDrawableElementsEditorView& view) {
    static_cast<void>(view);
    // Passing null tells the column that no element is being edited.
    startEditWithElement(nullptr);
}

// --- Panel column --------------------------------------------------------------------------

void TSNEditorViewController::setPanelColumn(const std::shared_ptr<TSNEditorPanelColumn>& column) {
    // Stored weakly. The new column is brought up to date at once with the remembered hidden and
    // restart state.
    m_panelColumn = column;
    if (column) {
        column->setPanelHidden(m_panelHidden);
        column->setIsRestartEnabled(m_restartEnabled);
    }
}

void TSNEditorViewController::setPanelHidden(bool hidden) {
    // Remembered even when no column is linked, so a column linked later starts in the right
    // state.
    m_panelHidden = hidden;
    if (const auto column = m_panelColumn.lock()) {
        column->setPanelHidden(hidden);
    }
}

void TSNEditorViewController::startEditWithElement(
    const std::shared_ptr<TSNDrawableElementView>& element) {
    if (const auto column = m_panelColumn.lock()) {
        column->startEditWithElement(element);
    }
}

std::shared_ptr<TSNImageEditor> TSNEditorViewController::imageEditorToEditInPanelEditor() const {
    return m_imageEditorView ? m_imageEditorView->imageEditor() : nullptr;
}

std::shared_ptr<TSNDrawableElementView>
TSNEditorViewController::panelEditorElementToEditWithType(int type) const {
    // Null when there is no canvas.
    return m_drawableElementsEditorView ? m_drawableElementsEditorView->lastUsedElementForType(type)
                                        : nullptr;
}

void TSNEditorViewController::panelEditorAddTextPressed() {
    if (m_drawableElementsEditorView) {
        m_drawableElementsEditorView->addDrawableElement(actualTextElement());
    }
}

void TSNEditorViewController::pickedBackground(const gfx::Image& image,
                                               const std::optional<std::string>& source) {
    // Only a picked image sets the source: a photo-roll pick passes nullopt and clears the source
    // of an earlier preset, while a closed picker keeps it.
    if (!image.isNull()) {
        m_patternSource = source;
    }
    // editImage ignores a null image, so for a closed picker only the thumbnail reset below
    // applies.
    editImage(image);
    if (image.isNull() && m_filterPreviewsProvider) {
        // A closed picker starts the thumbnails again too (a new photo already did).
        m_filterPreviewsProvider->reset();
    }
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        // Runs whether a picture was picked or the picker was closed.
        container->setChildViewControllerOffsetAnimation(sharedSelf());
    }
}

void TSNEditorViewController::panelEditorPickImagePressed() {
    const auto& factory = TSNEditorScreenFactories::shared().selectImageViewController;
    if (!factory) {
        return;
    }
    pushBackgroundPicker([&factory](const BackgroundAnswer& answer) {
        // The roll always opens album 0, and the album index it answers with is not used.
        return factory(0, [answer](const gfx::Image& image, int albumIndex) {
            static_cast<void>(albumIndex);
            answer(image, std::nullopt);
        });
    });
}

void TSNEditorViewController::pushBackgroundPicker(
    const std::function<std::shared_ptr<kit::ViewController>(const BackgroundAnswer&)>& make) {
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    // Without a navigation container of this type, no picker is shown.
    if (!container) {
        return;
    }
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    // Every copy of the answer shares this flag, so however often the picker answers, at most one
    // answer reaches pickedBackground for each opening.
    auto answered = std::make_shared<bool>(false);
    const auto picker = make(
        [weakSelf, answered](const gfx::Image& image, const std::optional<std::string>& source) {
            const auto self = weakSelf.lock();
            if (!self || *answered) {
                return; // one answer per opening
            }
            *answered = true;
            self->pickedBackground(image, source);
        });
    // A factory that returns null pushes nothing, and no answer ever arrives.
    if (picker) {
        container->pushChildViewControllerOffsetAnimation(picker);
    }
}

void TSNEditorViewController::panelEditorRestartPressed() {
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    // Removing all elements waits for Remove in the confirmation; Cancel keeps them.
    showResetAlertWithRemoveAction([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->m_drawableElementsEditorView->removeAllElements();
        }
    });
}

// --- Restart -------------------------------------------------------------------------------

void TSNEditorViewController::showResetAlertWithRemoveAction(std::function<void()> removeAction) {
    // A second request is ignored while a confirmation is up, or still fading out, because
    // m_restartView is cleared only after the fade-out ends.
    if (!isViewLoaded() || m_restartView) {
        return;
    }
    m_restartView = makeRestartViewWithRemoveAction(std::move(removeAction));
    // Laying out before the animation places the views at their final spots, so only the alpha
    // fades in.
    view()->layoutIfNeeded();
    const auto shown = m_restartView;
    const auto root = view();
    kit::ViewAnimation::animate(kRestartFadeDuration, [shown, root] {
        root->layoutIfNeeded();
        shown->setAlpha(1);
    });
}

void TSNEditorViewController::hideRestartView() {
    const auto shown = m_restartView;
    if (!shown) {
        return;
    }
    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    kit::ViewAnimation::animate(
        kRestartFadeDuration, [shown] { shown->setAlpha(0); },
        [weakSelf, shown](bool) {
            shown->removeFromSuperview();
            // The stored view is cleared only if it is still this same one, so a newer
            // confirmation is left in place.
            if (const auto self = weakSelf.lock(); self && self->m_restartView == shown) {
                self->m_restartView.reset();
            }
        });
}

std::shared_ptr<kit::View>
TSNEditorViewController::makeRestartViewWithRemoveAction(std::function<void()> removeAction) {
    const auto root = view();
    // The confirmation covers the whole screen, centred and equal in size, and starts at alpha 0
    // until showResetAlertWithRemoveAction fades it in.
    auto confirmation = kit::View::make();
    confirmation->setOpaque(false);
    confirmation->setBackgroundColor(gfx::Color::clear());
    confirmation->setAlpha(0);
    root->addSubview(confirmation);
    kit::makeConstraints(*confirmation, [&](kit::ConstraintMaker& make) {
        make.center().equalTo(root);
        make.size().equalTo(root);
    });

    auto background = kit::View::make();
    background->setBackgroundColor(tsn_fullScreenAlertBgColor());
    confirmation->addSubview(background);
    kit::makeConstraints(*background,
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(confirmation); });

    const bool pad = kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
    std::shared_ptr<kit::View> frame;
    // Only the pad draws a rounded border around the message and the two buttons.
    if (pad) {
        frame = kit::View::make();
        frame->setOpaque(false);
        frame->setBackgroundColor(gfx::Color::clear());
        frame->layer()->setBorderWidth(2);
        frame->layer()->setBorderColor(tsn_fullScreenAlertMessageColor());
        frame->layer()->setCornerRadius(30);
        // The border ignores touches, so the buttons under it stay tappable.
        frame->setUserInteractionEnabled(false);
        background->addSubview(frame);
    }

    auto& fonts = typeset::FontRegistry::shared();
    const typeset::Font buttonFont = fonts.font("Roboto-Medium", 15);
    const gfx::Color dimmedWhite = gfx::Color::white().withAlpha(0.5);
    const auto styleButton = [&](kit::Button& button, const std::string& title) {
        button.setTitle(title);
        button.setTitleFont(buttonFont);
        button.setTitleColor(tsn_fullScreenAlertMessageColor());
        // Highlighted, selected and both together get the same dimmed title, so a held button
        // looks the same in each of these states.
        for (const auto state : {kit::ControlState::Highlighted, kit::ControlState::Selected,
                                 kit::ControlState::Highlighted | kit::ControlState::Selected}) {
            button.setTitleColor(dimmedWhite, state);
        }
        button.layer()->setCornerRadius(19);
        button.setClipsToBounds(true);
    };

    auto cancel = kit::Button::make();
    styleButton(*cancel, base::localized("Cancel"));
    cancel->setBackgroundColor(gfx::Color::clear());
    cancel->setOpaque(false);
    cancel->layer()->setBorderWidth(2);
    cancel->layer()->setBorderColor(tsn_fullScreenAlertMessageColor());
    background->addSubview(cancel);

    auto remove = kit::Button::make();
    styleButton(*remove, base::localized("Remove"));
    remove->setBackgroundImage(tsn_imageWithColor(tsn_fullScreenAlertDoneButtonColor()));
    const gfx::Image dimmed = tsn_imageWithColor(tsn_fullScreenAlertDoneButtonColorWithAlpha(0.5));
    for (const auto state : {kit::ControlState::Highlighted, kit::ControlState::Selected,
                             kit::ControlState::Highlighted | kit::ControlState::Selected}) {
        remove->setBackgroundImage(dimmed, state);
    }
    background->addSubview(remove);

    auto message = kit::Label::make();
    message->setText(base::localized(
        "Are you sure you want to remove all captions and artworks from this picture?"));
    message->setNumberOfLines(0);
    message->setPreferredMaxLayoutWidth(240);
    message->setTextAlignment(typeset::TextAlignment::Center);
    message->setBackgroundColor(gfx::Color::clear());
    message->setOpaque(false);
    message->setFont(fonts.font("Roboto-Regular", 22));
    message->setTextColor(tsn_fullScreenAlertMessageColor());
    background->addSubview(message);

    kit::makeConstraints(*cancel, [&](kit::ConstraintMaker& make) {
        make.width().greaterThanOrEqualTo(107);
        make.height().equalTo(38);
        // The two centres sit 63.5 points each side of the middle, 127 apart, so at the minimum
        // width of 107 the buttons leave a 20-point gap between them.
        make.centerX().equalTo(background->centerXAnchor()).offset(-63.5);
        // Using 1.2 times the background's centre places the buttons a little below the middle of
        // the screen.
        make.centerY().equalTo(background->centerYAnchor()).multipliedBy(1.2);
    });
    kit::makeConstraints(*remove, [&](kit::ConstraintMaker& make) {
        make.width().greaterThanOrEqualTo(107);
        make.height().equalTo(38);
        make.centerX().equalTo(background->centerXAnchor()).offset(63.5);
        make.centerY().equalTo(cancel->centerYAnchor());
    });
    kit::makeConstraints(*message, [&](kit::ConstraintMaker& make) {
        make.width().equalTo(240);
        make.height().greaterThanOrEqualTo(0);
        make.centerX().equalTo(background->centerXAnchor());
        // The message's bottom sits 72 points above the buttons' bottom; its height follows its
        // text, wrapped at 240 points.
        make.bottom().equalTo(cancel->bottomAnchor()).offset(-72);
    });
    if (frame) {
        kit::makeConstraints(*frame, [&](kit::ConstraintMaker& make) {
            // The border sits 30 points outside the buttons and the message on every side.
            make.left().equalTo(cancel->leftAnchor()).offset(-30);
            make.right().equalTo(remove->rightAnchor()).offset(30);
            make.top().equalTo(message->topAnchor()).offset(-30);
            make.bottom().equalTo(remove->bottomAnchor()).offset(30);
        });
    }

    std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
    cancel->addAction(kit::ControlEvents::TouchUpInside,
                      [weakSelf](kit::Control&, kit::ControlEvents) {
                          if (const auto self = weakSelf.lock()) {
                              self->hideRestartView();
                          }
                      });
    // The remove action is held in a shared slot, so the first Remove tap can empty it.
    auto action = std::make_shared<std::function<void()>>(std::move(removeAction));
    remove->addAction(kit::ControlEvents::TouchUpInside,
                      [weakSelf, action](kit::Control&, kit::ControlEvents) {
                          const auto self = weakSelf.lock();
                          // Once the confirmation is gone, a late tap does nothing.
                          if (!self || !self->m_restartView) {
                              return;
                          }
                          self->hideRestartView();
                          if (*action) {
                              // The action is moved out and the slot emptied before it runs, so a
                              // second tap during the fade-out finds nothing to run.
                              const auto run = std::move(*action);
                              *action = nullptr; // Remove acts once
                              run();
                          }
                      });
    return confirmation;
}

// --- Size change ---------------------------------------------------------------------------

void TSNEditorViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    TSNLayoutViewController::willTransitionToSize(size, coordinator);
    if (coordinator) {
        // A coordinator seen before has already been handled; a size change with no coordinator is
        // never treated as a repeat.
        if (coordinator->id() == m_lastTransitionId) {
            return; // the same size change delivered again
        }
        m_lastTransitionId = coordinator->id();
    }
    // The elements are rescaled first; then the share sheet is taken down if it was open and
    // restored when the transition ends.
    scaleElementsForSize(size);
    // The pad's share sheet does not follow a rotation: it goes now and comes back after it.
    if (TSNEditorShareController::dismissActivitySheetForSizeTransition(sharedSelf())) {
        std::weak_ptr<TSNEditorViewController> weakSelf = sharedSelf();
        const auto restore = [weakSelf](const kit::TransitionContext&) {
            if (const auto self = weakSelf.lock(); self && self->m_shareToolView) {
                self->m_shareToolView->restoreActivityView();
            }
        };
        // Without a coordinator, or when the restore cannot run alongside the transition, the
        // share view is restored at once.
        if (!coordinator || !coordinator->animateAlongsideTransition(nullptr, restore)) {
            restore(kit::TransitionContext{});
        }
    }
}

void TSNEditorViewController::scaleElementsForSize(gfx::Size size) {
    if (!m_imageEditorView || !m_drawableElementsEditorView) {
        return;
    }
    const gfx::Size current = m_imageEditorView->bounds().size;
    if (!isUsableSide(current.width) || !isUsableSide(current.height) ||
        !isUsableSide(size.width) || !isUsableSide(size.height)) {
        return;
    }
    // The smaller ratio keeps elements inside the new size: going from 320 by 480 to 480 by 320
    // gives min(1.5, 0.667), so the elements are scaled by about 0.667.
    const double factor = std::min(size.width / current.width, size.height / current.height);
    if (isUsableSide(factor) && factor != 1) {
        m_drawableElementsEditorView->scaleElementsBy(factor);
    }
}
