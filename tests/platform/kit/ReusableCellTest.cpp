// What table and collection cells share: their subviews and the order they stand in, the
// selected background while selected or highlighted, the reset before reuse, and the reuse
// identifier a registered cell gets from its owner.

#include "KitTestSupport.h"

#include "platform/kit/CollectionView.h"
#include "platform/kit/TableView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each kind adapts one cell family to the shared calls the tests use.
struct CollectionKind {
    using Cell = kit::CollectionViewCell;
    using Owner = kit::CollectionView;
    static void select(Cell& cell, bool on) { cell.setSelected(on); }
    static void highlight(Cell& cell, bool on) { cell.setHighlighted(on); }
    static std::shared_ptr<Cell> dequeue(Owner& owner, const std::string& identifier) {
        return owner.dequeueReusableCell(identifier, {0, 0});
    }
};

struct TableKind {
    using Cell = kit::TableViewCell;
    using Owner = kit::TableView;
    // Table cells take an animation flag; passing No keeps the subview changes synchronous for the
    // checks that follow.
    static void select(Cell& cell, bool on) { cell.setSelected(on, kit::SelectionAnimated::No); }
    static void highlight(Cell& cell, bool on) {
        cell.setHighlighted(on, kit::SelectionAnimated::No);
    }
    static std::shared_ptr<Cell> dequeue(Owner& owner, const std::string& identifier) {
        return owner.dequeueReusableCell(identifier, {0, 0});
    }
};

// Each typed test below runs once for collection cells and once for table cells.
template <typename Kind> class ReusableCellTest : public kittest::KitTest {
protected:
    using Cell = typename Kind::Cell;

    /// A cell placed in a container, with a background and a selected background.
    std::shared_ptr<Cell> installedCell() {
        // The cell is made with the reuse identifier "cell", then joins the container before it is
        // sized and laid out, since the tests expect the subview order only once the cell is in a
        // tree.
        auto cell = std::make_shared<Cell>("cell");
        cell->setBackgroundView(m_background);
        cell->setSelectedBackgroundView(m_selectedBackground);
        m_container->addSubview(cell);
        cell->setFrame({0, 0, 120, 40});
        cell->layoutIfNeeded();
        return cell;
    }

    // Ownership is checked through the view's superview, so a view that is kept but detached
    // counts as not held.
    static bool holds(const kit::View& parent, const std::shared_ptr<kit::View>& view) {
        return view->superview().get() == &parent;
    }

    std::shared_ptr<kit::View> m_container = kit::View::make({0, 0, 320, 480});
    std::shared_ptr<kit::View> m_background = kit::View::make();
    std::shared_ptr<kit::View> m_selectedBackground = kit::View::make();
};

using Kinds = ::testing::Types<CollectionKind, TableKind>;
TYPED_TEST_SUITE(ReusableCellTest, Kinds);

TYPED_TEST(ReusableCellTest, BackgroundThenContentFillTheCellOnceItJoinsATree) {
    auto cell = std::make_shared<typename TestFixture::Cell>("cell");
    cell->setBackgroundView(this->m_background);
    // The content view is not yet a subview while the cell is outside any tree.
    EXPECT_FALSE(this->holds(*cell, cell->contentView())); // not before it is in a tree
    this->m_container->addSubview(cell);
    cell->setFrame({0, 0, 120, 40});
    cell->layoutIfNeeded();
    ASSERT_GE(cell->subviews().size(), 2u);
    // The background sits at index 0 under the content view, and both take the full 120 x 40
    // bounds of the cell.
    EXPECT_EQ(cell->subviews()[0], this->m_background);
    EXPECT_EQ(cell->subviews()[1], cell->contentView());
    EXPECT_EQ(cell->contentView()->frame(), gfx::Rect(0, 0, 120, 40));
    EXPECT_EQ(this->m_background->frame(), gfx::Rect(0, 0, 120, 40));
}

TYPED_TEST(ReusableCellTest, SelectedBackgroundStandsAboveTheBackgroundWhileSelectedOrHighlighted) {
    const auto cell = this->installedCell();
    // The selected background stays detached until the cell is selected or highlighted.
    EXPECT_FALSE(this->holds(*cell, this->m_selectedBackground));

    TypeParam::select(*cell, true);
    ASSERT_GE(cell->subviews().size(), 3u);
    EXPECT_EQ(cell->subviews()[0], this->m_background);
    // Selection inserts the selected background between the background and the content, sized to
    // the cell.
    EXPECT_EQ(cell->subviews()[1], this->m_selectedBackground);
    EXPECT_EQ(cell->subviews()[2], cell->contentView());
    EXPECT_EQ(this->m_selectedBackground->frame(), gfx::Rect(0, 0, 120, 40));

    TypeParam::select(*cell, false);
    EXPECT_FALSE(this->holds(*cell, this->m_selectedBackground));
    // Highlighting alone attaches it too, and undoing the highlight detaches it again.
    TypeParam::highlight(*cell, true);
    EXPECT_TRUE(this->holds(*cell, this->m_selectedBackground));
    TypeParam::highlight(*cell, false);
    EXPECT_FALSE(this->holds(*cell, this->m_selectedBackground));
}

TYPED_TEST(ReusableCellTest, WithoutABackgroundTheSelectedBackgroundGoesToTheBottom) {
    const auto cell = this->installedCell();
    // Setting no background removes the old one from the cell.
    cell->setBackgroundView(nullptr);
    EXPECT_FALSE(this->holds(*cell, this->m_background));
    TypeParam::select(*cell, true);
    EXPECT_EQ(cell->subviews().front(), this->m_selectedBackground);
}

TYPED_TEST(ReusableCellTest, ABackgroundSetLaterGoesUnderEverythingAndReplacesTheOldOne) {
    const auto cell = this->installedCell();
    const auto other = kit::View::make();
    // The replacement detaches the old background and goes to index 0, sized to the cell at once.
    cell->setBackgroundView(other);
    EXPECT_FALSE(this->holds(*cell, this->m_background));
    EXPECT_EQ(cell->subviews().front(), other);
    EXPECT_EQ(other->frame(), gfx::Rect(0, 0, 120, 40));
}

TYPED_TEST(ReusableCellTest, ReplacingTheSelectedBackgroundWhileSelectedShowsTheNewOne) {
    const auto cell = this->installedCell();
    TypeParam::select(*cell, true);
    const auto other = kit::View::make();
    cell->setSelectedBackgroundView(other);
    EXPECT_FALSE(this->holds(*cell, this->m_selectedBackground));
    // With a background at index 0, the new selected background takes index 1 while the cell stays
    // selected.
    EXPECT_EQ(cell->subviews()[1], other);
}

TYPED_TEST(ReusableCellTest, PrepareForReuseClearsTheStateAndShowsTheCellAgain) {
    const auto cell = this->installedCell();
    TypeParam::select(*cell, true);
    TypeParam::highlight(*cell, true);
    // Alpha and hidden are set here so that the reset must undo view state as well as selection.
    cell->setAlpha(0.25);
    cell->setHidden(true);
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_FALSE(this->holds(*cell, this->m_selectedBackground));
    EXPECT_DOUBLE_EQ(cell->alpha(), 1);
    EXPECT_FALSE(cell->isHidden());
}

TYPED_TEST(ReusableCellTest, RegisteredCellsTakeTheIdentifierTheyWereDequeuedBy) {
    using Made = typename TestFixture::Cell;
    const auto owner = std::make_shared<typename TypeParam::Owner>();
    // A cell made without an identifier takes the one it was dequeued under; a cell made with its
    // own identifier keeps it.
    owner->registerClass("nameless", [] { return std::make_shared<Made>(); });
    owner->registerClass("named", [] { return std::make_shared<Made>("own"); });
    EXPECT_EQ(TypeParam::dequeue(*owner, "nameless")->reuseIdentifier(), "nameless");
    EXPECT_EQ(TypeParam::dequeue(*owner, "named")->reuseIdentifier(), "own");
    // A class registered and then removed again: a plain cell under the asked identifier.
    owner->registerClass("gone", [] { return std::make_shared<Made>(); });
    // Registering a null factory removes the class for that identifier.
    owner->registerClass("gone", nullptr);
    const auto plain = TypeParam::dequeue(*owner, "gone");
    // The assertion stops the test before a null cell would be dereferenced.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->reuseIdentifier(), "gone");
}

} // namespace
