#pragma once

// The preset picker: a bar (close, "Presets", add), a "Colors" / "Templates" switch and a grid
// of colour swatches or pattern pictures. A colour returns at once; a pattern goes through the
// crop screen first; add opens the custom colour creator ("Custom"); close returns nothing.
// The completion is called at most once per opening with a result, however fast the taps
// come; the picker never removes itself (the editor's completion does).
//
// Made by make(colorPresetsProvider, patternsProvider). Main thread.

#include "adjustments/TSNPresetBarView.h"
#include "adjustments/presets/TSNColorPresetsProvider.h"
#include "adjustments/presets/TSNImagePresetDatasource.h"
#include "adjustments/presets/TSNPatternsProvider.h"
#include "app/TSNLayoutViewController.h"

#include "platform/gfx/Image.h"
#include "platform/kit/CollectionView.h"
#include "platform/kit/SegmentedControl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSNResourcesProvider;

class TSNImagePresetViewController : public TSNLayoutViewController,
                                     public TSNPresetBarViewDelegate,
                                     public kit::CollectionViewDelegateFlowLayout {
public:
    /// (picture, its source): a colour's upper-case hexadecimal text, a pattern's file name or
    /// "Custom"; (null, nothing) on close.
    using Completion =
        std::function<void(const gfx::Image& image, const std::optional<std::string>& source)>;
    enum State : unsigned { StateColors = 0, StateTemplates = 1 };

    static constexpr const char* kCustomSource = "Custom";
    static constexpr double kSegmentCornerRadius = 15;
    static constexpr double kSideInset = 20;
    static constexpr double kSpacing = 10;

    static std::shared_ptr<TSNImagePresetViewController>
    make(std::shared_ptr<TSNColorPresetsProvider> colorPresetsProvider,
         std::shared_ptr<TSNPatternsProvider> patternsProvider);
    TSNImagePresetViewController(std::shared_ptr<TSNColorPresetsProvider> colorPresetsProvider,
                                 std::shared_ptr<TSNPatternsProvider> patternsProvider);

    void setSelectImageComletion(Completion completion) { m_completion = std::move(completion); }

    unsigned state() const { return m_state; }
    void setState(unsigned state);
    const std::shared_ptr<TSNPresetBarView>& barView() const { return m_barView; }
    const std::shared_ptr<kit::SegmentedControl>& segmentedControl() const { return m_segmentedControl; }
    const std::shared_ptr<kit::CollectionView>& collectionView() const { return m_collectionView; }
    const std::shared_ptr<TSNImagePresetColorDatasource>& colorDatasource() const {
        return m_colorDatasource;
    }
    const std::shared_ptr<TSNImagePresetPatternDatasource>& patternDatasource() const {
        return m_patternDatasource;
    }

    /// 0: the colours; 1: the patterns; else none.
    std::shared_ptr<kit::CollectionViewDataSource> datasourceForState(unsigned state) const;
    void updateCollectionWithStateState(unsigned state);
    /// The side of a grid square for the width (3 columns on an "iPhone" model, else 4 in
    /// portrait and 5 in landscape).
    gfx::Size cellSizeForPortrait(bool portrait, double width) const;
    void imageSelected(const gfx::Image& image, const std::optional<std::string>& source,
                       bool needsCrop);

    // Bar
    void closePressed() override;
    void addPresetPressed() override;

    // Grid
    void collectionViewDidSelectItemAtIndexPath(kit::CollectionView& collectionView,
                                                const kit::IndexPath& indexPath) override;
    gfx::Size collectionViewLayoutSizeForItemAtIndexPath(kit::CollectionView& collectionView,
                                                         kit::CollectionViewFlowLayout& layout,
                                                         const kit::IndexPath& indexPath) override;

    void loadView() override;
    void viewDidLoad() override;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    std::shared_ptr<TSNImagePresetViewController> sharedSelf();
    void setupNavBar();
    void setupSegmentControl();
    void setupCollectionView();
    void setupUILayout();
    void setupDatasource();
    /// Whether a tap may act now: no result handed over yet and no screen pushed above.
    bool acceptsPicks() const;
    void finish(const gfx::Image& image, const std::optional<std::string>& source);

    std::shared_ptr<TSNColorPresetsProvider> m_colorPresetsProvider;
    std::shared_ptr<TSNPatternsProvider> m_patternsProvider;
    std::shared_ptr<TSNImagePresetColorDatasource> m_colorDatasource;
    std::shared_ptr<TSNImagePresetPatternDatasource> m_patternDatasource;
    unsigned m_state = StateTemplates;
    gfx::Size m_currentSize;
    std::shared_ptr<TSNPresetBarView> m_barView;
    std::shared_ptr<kit::SegmentedControl> m_segmentedControl;
    std::shared_ptr<kit::CollectionView> m_collectionView;
    Completion m_completion;
    bool m_finished = false;
};

/// The editor's preset-picker factory over the content hub's two preset providers: a picker
/// whose pick (or close) reaches `completion` once, with an empty source for none.
std::function<std::shared_ptr<kit::ViewController>(
    TSNResourcesProvider* resourcesProvider,
    std::function<void(const gfx::Image& image, const std::string& source)> completion)>
TSNMakeImagePresetViewControllerFactory();
