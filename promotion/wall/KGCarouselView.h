#pragma once

// A horizontal row of item views, the centred one current (the wall's banner carousel).
//
// The position is `scrollOffset`, in items: item i sits (i - scrollOffset) item steps (item
// width x spacing) from the centre, moved by `contentOffset`. With wrap-around the row has no
// ends and the shortest way round is taken. Items fade with their distance from the centre as
// the delegate's fade options say.
//
// Input: a finger or mouse drag moves the row by the offset multiplier per point, springing
// back beyond the ends (no wrap) within the bounce distance; on release it keeps its momentum,
// or with paging moves one item in the direction of the flick (a drag of kPageDragPoints or a
// flick of kPageFlickSpeed) and otherwise back to the nearest item. The wheel and the touchpad's
// horizontal scroll move the row directly and settle on an item once they rest; with paging, a
// turn of kPageDragPoints or more (one mouse-wheel notch) settles on the next item that way. A tap
// on an item centres it (when `centerItemWhenSelected`) and tells the delegate; a tap while the
// row moves only centres the item it hit.
//
// Motions are functions of the time since they started (base::Clock), stepped by a frame timer
// on the main run loop, so a manual clock drives them exactly. Main thread.

#include "platform/base/Timer.h"
#include "platform/kit/View.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

class KGCarouselView;

enum class KGCarouselOption {
    Wrap,
    OffsetMultiplier,
    VisibleItems,
    Spacing,
    FadeMin,
    FadeMax,
    FadeRange,
    FadeMinAlpha,
};

class KGCarouselDataSource {
public:
    virtual ~KGCarouselDataSource() = default;
    virtual int numberOfItemsInCarousel(KGCarouselView& carousel) = 0;
    /// The view of item `index`; `reusing` is a view that left the screen, or null.
    virtual std::shared_ptr<kit::View>
    carouselViewForItemAtIndex(KGCarouselView& carousel, int index,
                               std::shared_ptr<kit::View> reusing) = 0;
};

class KGCarouselDelegate {
public:
    virtual ~KGCarouselDelegate() = default;
    /// 0: the width of the item views.
    virtual double carouselItemWidth(KGCarouselView& carousel) {
        static_cast<void>(carousel);
        return 0;
    }
    virtual double carouselValueForOption(KGCarouselView& carousel, KGCarouselOption option,
                                          double value) {
        static_cast<void>(carousel);
        static_cast<void>(option);
        return value;
    }
    virtual void carouselDidScroll(KGCarouselView& carousel) { static_cast<void>(carousel); }
    virtual void carouselCurrentItemIndexDidChange(KGCarouselView& carousel) {
        static_cast<void>(carousel);
    }
    virtual void carouselDidSelectItemAtIndex(KGCarouselView& carousel, int index) {
        static_cast<void>(carousel);
        static_cast<void>(index);
    }
};

class KGCarouselView : public kit::View {
public:
    /// A drag this long (points) or a flick this fast (points per second) pages.
    static constexpr double kPageDragPoints = 20;
    static constexpr double kPageFlickSpeed = 200;
    /// Length of a scroll to an item.
    static constexpr double kScrollDuration = 0.4;
    /// How long the wheel rests before the row settles.
    static constexpr double kWheelRestInterval = 0.15;
    /// An animated insertion or removal: the row moves over kItemChangeDuration; the item fades
    /// in during its last kItemFadeDuration, or out during the first.
    static constexpr double kItemChangeDuration = 0.4;
    static constexpr double kItemFadeDuration = 0.2;

    static std::shared_ptr<KGCarouselView> make(const gfx::Rect& frame = {});
    explicit KGCarouselView(const gfx::Rect& frame = {});
    ~KGCarouselView() override;

    void setDataSource(std::weak_ptr<KGCarouselDataSource> source) {
        m_dataSource = std::move(source);
    }
    void setDelegate(std::weak_ptr<KGCarouselDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    // Settings.
    bool pagingEnabled = false;
    bool stopAtItemBoundary = true;
    bool centerItemWhenSelected = true;
    double scrollSpeed = 1;
    double bounceDistance = 1;
    /// Fraction of the release speed kept per second of momentum (0: it stops where released,
    /// unless paging).
    double decelerationRate = 0.95;
    /// The default of the wrap option.
    bool wrapEnabled = true;

    void reloadData();
    int numberOfItems() const { return m_count; }
    int currentItemIndex() const;
    double scrollOffset() const { return m_offset; }
    /// Moves the row at once (stops a motion).
    void setScrollOffset(double offset);
    void scrollToItemAtIndex(int index, bool animated);
    /// The data source already holds the new item / no longer holds the removed one. The views
    /// of the other items stay theirs; animated, the row moves to make room or close the gap.
    void insertItemAtIndex(int index, bool animated);
    void removeItemAtIndex(int index, bool animated);
    /// A scroll, a drag or a settling wheel is under way.
    bool isMoving() const { return m_motion.has_value() || m_dragging || m_wheelTimer != nullptr; }

    std::vector<std::shared_ptr<kit::View>> visibleItemViews() const;
    std::vector<int> indexesForVisibleItems() const;
    /// -1 when the view is no item view.
    int indexOfItemView(const kit::View& view) const;
    std::shared_ptr<kit::View> itemViewAtIndex(int index) const;
    gfx::Point contentOffset() const { return m_contentOffset; }
    void setContentOffset(gfx::Point offset);
    /// Places the item's view again (its size may have changed).
    void refreshContainerViewForItemAtIndex(int index);

    /// Advances the motion to now (the frame timer's work).
    void step();

    void layoutSubviews() override;
    bool scrollWheel(gfx::Point delta) override;

private:
    struct Motion {
        double from = 0;
        double to = 0;
        double start = 0;
        double duration = 0;
    };

    double option(KGCarouselOption option, double value);
    bool wraps();
    double itemWidth();
    double itemStep();
    double wheelRestTarget();
    double clampedOffset(double offset);
    double wrappedOffset(double offset) const;
    double relativePosition(int index, double offset);
    void startMotion(double to, double duration);
    void endMotion();
    void didScroll();
    void placeItems();
    void onPan(kit::GestureRecognizer& recognizer);
    void onTap(kit::GestureRecognizer& recognizer);

    std::weak_ptr<KGCarouselDataSource> m_dataSource;
    std::weak_ptr<KGCarouselDelegate> m_delegate;
    int m_count = 0;
    double m_offset = 0;
    int m_lastIndex = -1;
    gfx::Point m_contentOffset;
    std::optional<Motion> m_motion;
    bool m_dragging = false;
    double m_dragStartOffset = 0;
    double m_wheelStartOffset = 0;
    std::map<int, std::shared_ptr<kit::View>> m_itemViews;
    std::vector<std::shared_ptr<kit::View>> m_reusePool;
    std::shared_ptr<base::Timer> m_frameTimer;
    std::shared_ptr<base::Timer> m_wheelTimer;
};
