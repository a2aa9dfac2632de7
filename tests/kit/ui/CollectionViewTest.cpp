/*
 * Tests a collection view under a flow layout, with Grid serving as both data source and delegate.
 * Cells and section headers come from factories registered by identifier and are dequeued through
 * the view. Grid counts how often the cell factory runs, so reuse from the pool after reloadData
 * can be checked, and it records each selection made through window touches.
 */
#include <gtest/gtest.h>

#include "kit/ui/CollectionView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Grid : CollectionViewDataSource, CollectionViewDelegate {
    // Changed by the test, followed by reloadData, to add a ninth item.
    int items = 8;
    int made = 0;
    std::vector<IndexPath> selected;
    int numberOfItemsInSection(CollectionView&, int) override { return items; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& v, IndexPath p) override {
        return v.dequeueReusableCell("cell", p);
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& v,
                                                                        const std::string& kind,
                                                                        IndexPath p) override {
        return v.dequeueReusableSupplementaryView(kind, "header", p);
    }
    void didSelectItemAtIndexPath(CollectionView&, IndexPath p) override { selected.push_back(p); }
};
}  // namespace

TEST(CollectionView, FlowLayoutFillsLinesAndSharesTheSpaceLeft) {
    // The home screen's grid: two rows of four in 320 points.
    CollectionViewFlowLayout layout;
    layout.itemSize = {70, 80};
    layout.minimumInteritemSpacing = 5;
    layout.minimumLineSpacing = 10;
    layout.sectionInset = {5, 10, 5, 10};
    layout.headerReferenceSize = {0, 30};
    auto grid = std::make_shared<Grid>();
    auto view = View::make<CollectionView>(Rect{0, 0, 320, 400}, layout);
    view->registerCell("cell", [&] {
        ++grid->made;
        return std::make_shared<CollectionViewCell>();
    });
    view->registerSupplementaryView(kCollectionElementKindSectionHeader, "header",
                                    [] { return std::make_shared<CollectionReusableView>(); });
    view->setDataSource(grid);
    view->setDelegate(grid);
    view->layoutIfNeeded();
    // 4 x 70 = 280 in 300: gaps of 20/3.
    EXPECT_EQ(view->frameForItemAtIndexPath({0, 0}), (Rect{10, 35, 70, 80}));
    EXPECT_NEAR(view->frameForItemAtIndexPath({0, 1}).x(), 10 + 70 + 20.0 / 3, 1e-9);
    EXPECT_EQ(view->frameForItemAtIndexPath({0, 3}).maxX(), 310);
    // The second line starts at 35 + 80 + 10 = 125, where 35 is the 30-point header plus the top
    // inset of 5.
    EXPECT_EQ(view->frameForItemAtIndexPath({0, 4}), (Rect{10, 125, 70, 80}));
    // The height is the second line's 125 + 80 plus the bottom inset of 5, which is 210.
    EXPECT_EQ(view->contentSize(), (Size{320, 210}));
    EXPECT_EQ(view->frameForHeaderInSection(0), (Rect{0, 0, 320, 30}));
    EXPECT_EQ(view->visibleCells().size(), 8u);

    // A last line of one item is centred.
    grid->items = 9;
    view->reloadData();
    // The single item on its line is centred at (320 - 70) / 2 = 125, on a third line at 125 + 80
    // + 10 = 215.
    EXPECT_EQ(view->frameForItemAtIndexPath({0, 8}), (Rect{125, 215, 70, 80}));
    EXPECT_EQ(grid->made, 9);  // the first eight came back from the pool

    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    window->addSubview(view);
    // (50, 150) falls within item 4, which spans 10 to 80 across and 125 to 205 down.
    window->tap({50, 150});
    EXPECT_EQ(grid->selected, (std::vector<IndexPath>{{0, 4}}));
    // A touch taken from the grid chooses nothing.
    window->sendTouch(TouchPhase::Began, {50, 60});
    window->sendTouch(TouchPhase::Cancelled, {50, 60});
    EXPECT_EQ(grid->selected, (std::vector<IndexPath>{{0, 4}}));
}

TEST(CollectionView, UnregisteredIdentifierGivesNoCell) {
    auto view = View::make<CollectionView>(Rect{0, 0, 320, 400});
    // An identifier with no registered factory gives nullptr, with no data source needed.
    EXPECT_EQ(view->dequeueReusableCell("nothing", {0, 0}), nullptr);
}
