/*
 * Runs the preset picker, which shows either colour presets or pattern templates in one collection
 * view. A segmented control switches between them by swapping the collection's data source. A pick
 * either finishes at once or first goes through a pushed crop screen; the add button pushes the
 * custom colour creator. Picks are refused after the first finish and while another controller is
 * pushed above this one, and finish hands the result to the completion at most once. The factory
 * at the end wraps the picker for the editor and turns a missing source into an empty string.
 */
#include "adjustments/TSNImagePresetViewController.h"

#include "adjustments/TSNCropViewController.h"
#include "adjustments/TSNImagePresetCreateViewController.h"
#include "adjustments/presets/TSNPatternImageCollectionViewCell.h"
#include "app/TSNNavigationChildController.h"
#include "tools/TSNDeviceValue.h"
#include "ui/UIColor+TSNColors.h"

#include "content/TSNResourcesProvider.h"
#include "platform/base/Localization.h"
#include "platform/kit/CollectionViewCell.h"
#include "platform/kit/CollectionViewFlowLayout.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/typeset/Font.h"

std::shared_ptr<TSNImagePresetViewController>
TSNImagePresetViewController::make(std::shared_ptr<TSNColorPresetsProvider> colorPresetsProvider,
                                   std::shared_ptr<TSNPatternsProvider> patternsProvider) {
    return std::make_shared<TSNImagePresetViewController>(std::move(colorPresetsProvider),
                                                          std::move(patternsProvider));
}

TSNImagePresetViewController::TSNImagePresetViewController(
    std::shared_ptr<TSNColorPresetsProvider> colorPresetsProvider,
    std::shared_ptr<TSNPatternsProvider> patternsProvider)
    : m_colorPresetsProvider(std::move(colorPresetsProvider)),
      m_patternsProvider(std::move(patternsProvider)),
      m_colorDatasource(std::make_shared<TSNImagePresetColorDatasource>()),
      m_patternDatasource(std::make_shared<TSNImagePresetPatternDatasource>()) {
    // The provider lists are copied once at construction, so later changes to them do not reach an
    // open picker.
    setupDatasource();
}

void TSNImagePresetViewController::setupDatasource() {
    TSNImagePresetDatasource::Items colors;
    // A missing provider or list leaves that data source empty instead of failing.
    if (m_colorPresetsProvider && m_colorPresetsProvider->presets()) {
        colors.assign(m_colorPresetsProvider->presets()->begin(),
                      m_colorPresetsProvider->presets()->end());
    }
    m_colorDatasource->setupWithItems(std::move(colors));
    TSNImagePresetDatasource::Items patterns;
    if (m_patternsProvider && m_patternsProvider->patterns()) {
        patterns.assign(m_patternsProvider->patterns()->begin(),
                        m_patternsProvider->patterns()->end());
    }
    m_patternDatasource->setupWithItems(std::move(patterns));
}

void TSNImagePresetViewController::loadView() {
    setView(kit::View::make(kit::Screen::main().bounds()));
}

void TSNImagePresetViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    view()->setBackgroundColor(tsn_defaultBackgroundColor());
    setupNavBar();
    setupSegmentControl();
    setupCollectionView();
    setupUILayout();
    // Runs after every view exists, so the add button's visibility and the data source both take
    // effect. The screen opens on Templates, matching the segment selected in setupSegmentControl.
    setState(StateTemplates);
}

void TSNImagePresetViewController::setupNavBar() {
    m_barView = TSNPresetBarView::make(std::static_pointer_cast<TSNPresetBarViewDelegate>(
        sharedSelf()));
    m_barView->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_barView);
}

void TSNImagePresetViewController::setupSegmentControl() {
    m_segmentedControl =
        kit::SegmentedControl::make({base::localized("Colors"), base::localized("Templates")});
    m_segmentedControl->setTintColor(tsn_segmentControlColor());
    m_segmentedControl->setClipsToBounds(true);
    m_segmentedControl->layer()->setCornerRadius(kSegmentCornerRadius);
    m_segmentedControl->layer()->setBorderWidth(1);
    m_segmentedControl->layer()->setBorderColor(tsn_segmentControlColor());
    m_segmentedControl->setFont(typeset::Font::named("Roboto-Regular", 14));
    // Must match the initial state that viewDidLoad sets, or the segment shown and the list shown
    // would differ.
    m_segmentedControl->setSelectedSegmentIndex(StateTemplates);
    const std::weak_ptr<TSNImagePresetViewController> weak = sharedSelf();
    m_segmentedControl->addAction(
        kit::ControlEvents::ValueChanged, [weak](kit::Control& control, kit::ControlEvents) {
            if (const auto self = weak.lock()) {
                const int index = static_cast<kit::SegmentedControl&>(control).selectedSegmentIndex();
                // A negative index is mapped to state 0.
                self->setState(index < 0 ? 0 : static_cast<unsigned>(index));
            }
        });
    m_segmentedControl->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_segmentedControl);
}

void TSNImagePresetViewController::setupCollectionView() {
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setScrollDirection(kit::CollectionViewScrollDirection::Vertical);
    layout->setMinimumInteritemSpacing(kSpacing);
    layout->setMinimumLineSpacing(kSpacing);
    // The top inset is 0 because the collection view itself already sits kSideInset below the
    // segment control.
    layout->setSectionInset(gfx::EdgeInsets(0, kSideInset, kSideInset, kSideInset));
    m_collectionView = std::make_shared<kit::CollectionView>(gfx::Rect(), layout);
    m_collectionView->setBackgroundColor(gfx::Color::clear());
    m_collectionView->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(
        sharedSelf()));
    // Both cell classes are registered on the one view, because either data source can be active.
    m_collectionView->registerClass<kit::CollectionViewCell>(
        TSNImagePresetColorDatasource::kCellIdentifier);
    m_collectionView->registerClass<TSNPatternImageCollectionViewCell>(
        TSNPatternImageCollectionViewCell::kReuseIdentifier);
    m_collectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_collectionView);
}

void TSNImagePresetViewController::setupUILayout() {
    const auto root = view();
    kit::LayoutConstraint::activate({
        m_barView->leftAnchor().constraintEqualTo(root->leftAnchor()),
        m_barView->rightAnchor().constraintEqualTo(root->rightAnchor()),
        m_barView->topAnchor().constraintEqualTo(root->topAnchor()),
        m_barView->heightAnchor().constraintEqualToConstant(TSNPresetBarView::barHeight()),
        m_segmentedControl->leftAnchor().constraintEqualTo(root->leftAnchor(), kSideInset),
        m_segmentedControl->rightAnchor().constraintEqualTo(root->rightAnchor(), -kSideInset),
        m_segmentedControl->topAnchor().constraintEqualTo(m_barView->bottomAnchor(), kSideInset),
        m_collectionView->leftAnchor().constraintEqualTo(root->leftAnchor()),
        m_collectionView->rightAnchor().constraintEqualTo(root->rightAnchor()),
        m_collectionView->topAnchor().constraintEqualTo(m_segmentedControl->bottomAnchor(),
                                                        kSideInset),
        m_collectionView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    });
}

void TSNImagePresetViewController::setState(unsigned state) {
    m_state = state;
    if (m_barView) {
        // Only the colours list shows the add button, which opens the custom colour creator.
        m_barView->setAddButtonVisible(state == StateColors);
    }
    updateCollectionWithStateState(state);
}

std::shared_ptr<kit::CollectionViewDataSource>
TSNImagePresetViewController::datasourceForState(unsigned state) const {
    switch (state) {
    case StateColors:
        return m_colorDatasource;
    case StateTemplates:
        return m_patternDatasource;
    default:
        // An unknown state leaves the collection without a data source.
        return nullptr;
    }
}

void TSNImagePresetViewController::updateCollectionWithStateState(unsigned state) {
    if (!m_collectionView) {
        return;
    }
    m_collectionView->setDataSource(datasourceForState(state));
    m_collectionView->reloadData();
}

gfx::Size TSNImagePresetViewController::cellSizeForPortrait(bool portrait, double width) const {
    double side = 0;
    // For example, a phone width of 375 gives (375 - 60) / 3 = 105. On a larger screen, portrait
    // 768 gives (768 - 70) / 4 = 174.5 and landscape 1024 gives (1024 - 80) / 5 = 188.8.
    if (tsn_isPhoneModel()) {
        side = (width - 60) / 3;
    } else {
        side = portrait ? (width - 70) / 4 : (width - 80) / 5;
    }
    // Rounds down to thousandths so the cells in a row never add up to more than the width (for
    // example 113.333...); widths under the subtracted margin give 0.
    side = std::max(0.0, std::floor(side * 1000) / 1000);
    return {side, side};
}

gfx::Size TSNImagePresetViewController::collectionViewLayoutSizeForItemAtIndexPath(
    kit::CollectionView&, kit::CollectionViewFlowLayout&, const kit::IndexPath&) {
    // Until a transition reports a size, the screen's bounds stand in for it.
    if (m_currentSize.width <= 0 || m_currentSize.height <= 0) {
        m_currentSize = kit::Screen::main().bounds().size;
    }
    // A square size counts as portrait.
    return cellSizeForPortrait(m_currentSize.width <= m_currentSize.height, m_currentSize.width);
}

void TSNImagePresetViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    TSNLayoutViewController::willTransitionToSize(size, coordinator);
    // Stored before the layout is invalidated, so the sizes asked for next use the new size.
    m_currentSize = size;
    if (!m_collectionView) {
        return;
    }
    const auto layout = m_collectionView->collectionViewLayout();
    // Without a coordinator the invalidation is not animated.
    const double duration = coordinator ? coordinator->transitionDuration() : 0;
    kit::ViewAnimation::animate(duration, [layout] {
        if (layout) {
            layout->invalidateLayout();
        }
    });
}

// --- Picks -----------------------------------------------------------------------------------

bool TSNImagePresetViewController::acceptsPicks() const {
    // Once finished, every pick, close and add is ignored.
    if (m_finished) {
        return false;
    }
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    if (!container) {
        return true;
    }
    const auto top = container->currentPushController();
    // Inside a container, picks are accepted only while no other controller, such as the crop or
    // colour creator, is pushed above this one.
    return !top || top.get() == this;
}

void TSNImagePresetViewController::finish(const gfx::Image& image,
                                          const std::optional<std::string>& source) {
    if (m_finished) {
        return;
    }
    // Set before the completion runs, so a second finish during or after it does nothing.
    m_finished = true;
    if (m_completion) {
        const auto completion = m_completion;
        // The copied closure and the strong reference stay valid even if the completion replaces
        // m_completion or releases this controller.
        const auto keep = shared_from_this();
        // A null image, as from close, is always reported without a source.
        completion(image, image.isNull() ? std::nullopt : source);
    }
}

void TSNImagePresetViewController::collectionViewDidSelectItemAtIndexPath(
    kit::CollectionView&, const kit::IndexPath& indexPath) {
    if (!acceptsPicks()) {
        return;
    }
    const auto datasource = m_state == StateColors
                                ? std::static_pointer_cast<TSNImagePresetDatasource>(m_colorDatasource)
                                : std::static_pointer_cast<TSNImagePresetDatasource>(m_patternDatasource);
    // Any state beyond StateTemplates yields no item, so the tap is ignored.
    const auto item = m_state <= StateTemplates ? datasource->itemAtIndexPath(indexPath) : nullptr;
    if (!item) {
        return;
    }
    imageSelected(item->presetImage(), item->source(), item->needsToCrop());
}

void TSNImagePresetViewController::imageSelected(const gfx::Image& image,
                                                 const std::optional<std::string>& source,
                                                 bool needsCrop) {
    // Null images and pictures that need no crop finish at once; only the crop path needs a
    // container.
    if (image.isNull() || !needsCrop) {
        finish(image, source);
        return;
    }
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    if (!container) {
        return;
    }
    const auto crop = TSNCropViewController::controllerWithImageToCrop(image);
    const std::weak_ptr<TSNImagePresetViewController> weak = sharedSelf();
    // The source is captured so it is kept through the crop, and the picker is held weakly so it
    // can go away first.
    crop->setCropCompletion([weak, source](const gfx::Image& cropped) {
        if (const auto self = weak.lock()) {
            self->finish(cropped, source);
        }
    });
    container->pushChildViewControllerDefaultTransition(crop);
}

void TSNImagePresetViewController::closePressed() {
    if (!acceptsPicks()) {
        return;
    }
    // Closing finishes with a null image, so the completion still hears of it once.
    imageSelected({}, std::nullopt, false);
}

void TSNImagePresetViewController::addPresetPressed() {
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    if (!acceptsPicks() || !container) {
        return;
    }
    const auto creator = TSNImagePresetCreateViewController::make();
    const std::weak_ptr<TSNImagePresetViewController> weak = sharedSelf();
    creator->setSelectImageComletion([weak](const gfx::Image& image) {
        if (const auto self = weak.lock()) {
            // The created colour is already a square picture, so it skips the crop and is tagged
            // with kCustomSource.
            self->imageSelected(image, std::string(kCustomSource), false);
        }
    });
    container->pushChildViewControllerDefaultTransition(creator);
}

// --- The editor's factory --------------------------------------------------------------------

std::function<std::shared_ptr<kit::ViewController>(
    TSNResourcesProvider*, std::function<void(const gfx::Image&, const std::string&)>)>
TSNMakeImagePresetViewControllerFactory() {
    return [](TSNResourcesProvider* hub,
              std::function<void(const gfx::Image&, const std::string&)> completion)
               -> std::shared_ptr<kit::ViewController> {
        // Without a hub nothing is made, and the caller gets null.
        if (!hub) {
            return nullptr;
        }
        auto picker =
            TSNImagePresetViewController::make(hub->colorPresetsProvider(), hub->patternsProvider());
        picker->setSelectImageComletion(
            [completion = std::move(completion)](const gfx::Image& image,
                                                 const std::optional<std::string>& source) {
                if (completion) {
                    // A pick with no source, such as a close, reaches the editor as an empty
                    // string.
                    completion(image, source.value_or(std::string()));
                }
            });
        return picker;
    };
}

std::shared_ptr<TSNImagePresetViewController> TSNImagePresetViewController::sharedSelf() {
    return std::static_pointer_cast<TSNImagePresetViewController>(shared_from_this());
}
