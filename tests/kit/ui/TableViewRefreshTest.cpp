/*
 * Exercises the table's pull-to-refresh header and footer, its section index column, search bar
 * delegate callbacks, and a delayed View::animate, all on a virtual clock. The fixture puts a
 * 440-high table at y 40 in a 320 by 480 window. It fills the table from Rows, one section of 30
 * rows by default, and counts header pulls and footer pulls through the two actions. The driver d
 * finds views and text by asking for the window each time it acts.
 */
#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/testing/Driver.h"
#include "kit/ui/SearchBar.h"
#include "kit/ui/TableIndexView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// Builds a fresh cell for every row without reuse, labelled "row section.row".
struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<int> sections{30};
    std::vector<std::string> index;
    int indexSectionOffset = 0;  // the section = index - this; a negative one scrolls nowhere
    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return sections[s]; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath p) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        cell->textLabel()->setText("row " + std::to_string(p.section) + "." + std::to_string(p.row));
        return cell;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
    // Index entry i maps to section i minus the offset. With an offset of 1, entry 0 maps to -1.
    int sectionForSectionIndexTitle(TableView&, const std::string&, int i) override {
        return i - indexSectionOffset;
    }
};

class TableViewRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().useVirtualClock();
        window = View::make<Window>(Rect{0, 0, 320, 480});
        table = View::make<TableView>(Rect{0, 40, 320, 440});
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        window->layoutIfNeeded();
        // The refresh views are added after the first layout, and each action only bumps its
        // counter.
        table->addHeaderWithAction([this] { ++pulledDown; });
        table->addFooterWithAction([this] { ++pulledUp; });
    }
    // Initialised as a member before SetUp runs, so setDataSource already has rows. The lambda in
    // d reads window only when called, so it sees the window SetUp assigns later.
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    kit::testing::Driver d{[this] { return window.get(); }};
    int pulledDown = 0, pulledUp = 0;
};

}  // namespace

TEST_F(TableViewRefresh, PullingDownFarEnoughRefreshesUntilTheOwnerEndsIt) {
    auto& header = *table->refreshHeader();
    EXPECT_EQ(header.state(), RefreshState::Normal);
    // The header waits above row 0, where the table clips it.
    EXPECT_FALSE(d.sees("下拉可以刷新了"));  // above the rows, clipped by the table

    // A short pull shows the header's text, then springs back without refreshing.
    ASSERT_TRUE(d.drag({160, 60}, {160, 110})) << d.lastError();
    EXPECT_EQ(pulledDown, 0);
    EXPECT_EQ(table->contentOffset().y, 0);

    // Mid-pull: the text and arrow say what letting go will do.
    window->sendTouch(TouchPhase::Began, {160, 60});
    window->sendTouch(TouchPhase::Moved, {160, 90});
    // After 30 points the header stays Normal with its arrow down. At 100 points it has turned to
    // Pulling, so the threshold lies between the two.
    EXPECT_EQ(header.state(), RefreshState::Normal);
    EXPECT_FALSE(header.arrowPointsUp());
    EXPECT_TRUE(d.sees("下拉可以刷新了"));
    window->sendTouch(TouchPhase::Moved, {160, 160});
    EXPECT_EQ(header.state(), RefreshState::Pulling);
    EXPECT_TRUE(header.arrowPointsUp());
    EXPECT_TRUE(d.sees("松开马上刷新了"));
    window->sendTouch(TouchPhase::Ended, {160, 160});

    // Letting go while in Pulling runs the action once and keeps the header in view at -kHeight.
    EXPECT_EQ(pulledDown, 1);
    EXPECT_TRUE(table->isHeaderRefreshing());
    EXPECT_EQ(table->contentOffset().y, -RefreshView::kHeight);  // the header stays in view
    EXPECT_TRUE(d.sees("正在努力刷新中"));
    // Pulling again while refreshing starts nothing new.
    ASSERT_TRUE(d.pull(kit::testing::Driver::Direction::Down)) << d.lastError();
    EXPECT_EQ(pulledDown, 1);

    // Ending the refresh restores both the offset and the top inset to 0.
    table->headerEndRefreshing();
    EXPECT_FALSE(table->isHeaderRefreshing());
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_FALSE(d.sees("下拉可以刷新了"));
}

TEST_F(TableViewRefresh, PullingUpPastTheLastRowLoadsMore) {
    // The footer waits below the last row, also when the rows do not fill the table.
    EXPECT_EQ(table->refreshFooter()->frame().y(), 30 * 44);
    // The table is not yet at its end, so this pull only scrolls and fires no action.
    ASSERT_TRUE(d.pull(kit::testing::Driver::Direction::Up)) << d.lastError();
    EXPECT_EQ(pulledUp, 0) << "the rows go on: this pull only scrolled";
    table->setContentOffset(table->maximumContentOffset());
    ASSERT_TRUE(d.pull(kit::testing::Driver::Direction::Up)) << d.lastError();
    EXPECT_EQ(pulledUp, 1);
    EXPECT_TRUE(d.sees("正在努力加载中"));
    // After the reload and end of refreshing, the footer moves to 40 * 44 = 1760, and the bottom
    // inset returns to 0.
    rows->sections = {40};
    table->reloadData();
    table->footerEndRefreshing();
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(table->refreshFooter()->frame().y(), 40 * 44);
    EXPECT_EQ(table->refreshFooter()->text(table->refreshFooter()->state()), "上拉可以加载更多数据了");

    rows->sections = {3};
    table->reloadData();
    // Three rows take only 132 points, so the footer sits at 440, the table's height, rather than
    // straight after the rows.
    EXPECT_EQ(table->refreshFooter()->frame().y(), 440);

}

TEST_F(TableViewRefresh, SectionIndexScrollsToTheSectionItsDataSourceNames) {
    // Each section is 10 * 44 = 440 points, so section k starts at k * 440.
    rows->sections = {10, 10, 10, 10};
    rows->index = {kTableViewIndexSearch, "A", "B", "C"};
    rows->indexSectionOffset = 1;  // the magnifier scrolls nowhere, "A" is section 0
    table->setSectionIndexColor(Color::gray());
    table->reloadData();
    auto index = table->sectionIndexView();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->frame().maxX(), 320);
    EXPECT_TRUE(d.sees("C"));

    ASSERT_TRUE(d.tap("C")) << d.lastError();
    // "C" is entry 3, and 3 - 1 gives section 2, which starts at 880.
    EXPECT_EQ(table->contentOffset().y, 2 * 440);
    // The index stays on the right edge of what is shown.
    EXPECT_EQ(index->frame().y(), table->contentOffset().y);
    // The magnifier maps to section -1, so the offset stays at 880.
    ASSERT_TRUE(d.tap(kTableViewIndexSearch)) << d.lastError();
    EXPECT_EQ(table->contentOffset().y, 2 * 440);
    ASSERT_TRUE(d.tap("A")) << d.lastError();
    EXPECT_EQ(table->contentOffset().y, 0);
    // Sliding down the column passes every title.
    ASSERT_TRUE(d.drag({index->convertRect(index->rectForTitle(1), nullptr).center(),
                        index->convertRect(index->rectForTitle(3), nullptr).center()}))
        << d.lastError();
    EXPECT_EQ(table->contentOffset().y, 2 * 440);

    rows->index.clear();
    table->reloadData();
    // An empty index list removes the column altogether.
    EXPECT_FALSE(table->sectionIndexView());
    EXPECT_FALSE(d.sees("C"));
}

namespace {
struct SearchLog : SearchBarDelegate {
    std::vector<std::string> events;
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void textDidChange(SearchBar&, const std::string& text) override { events.push_back("text " + text); }
    void searchBarSearchButtonClicked(SearchBar& bar) override { events.push_back("search " + bar.text()); }
    // Clearing the text and hiding the cancel button is what brings the placeholder back and hides
    // "取消" at the end.
    void searchBarCancelButtonClicked(SearchBar& bar) override {
        events.push_back("cancel");
        bar.setText("");
        bar.setShowsCancelButton(false);
    }
};
}  // namespace

TEST_F(TableViewRefresh, SearchBarReportsEditingSearchAndCancel) {
    auto bar = View::make<SearchBar>(Rect{0, 0, 320, 40});
    auto log = std::make_shared<SearchLog>();
    bar->setDelegate(log);
    bar->setPlaceholder("搜索内容");
    window->addSubview(bar);
    EXPECT_FALSE(d.sees("取消"));
    ASSERT_TRUE(d.tap("搜索内容")) << d.lastError();
    bar->setShowsCancelButton(true, true);
    ASSERT_TRUE(d.type("网")) << d.lastError();
    // Typing a newline reports a search with the current text, "网".
    ASSERT_TRUE(d.type("\n")) << d.lastError();
    ASSERT_TRUE(d.tap("取消")) << d.lastError();
    EXPECT_EQ(log->events, (std::vector<std::string>{"begin", "text 网", "search 网", "cancel"}));
    EXPECT_TRUE(d.sees("搜索内容"));
    EXPECT_FALSE(d.sees("取消"));
}

TEST(ViewAnimation, ADelayedAnimationChangesNothingUntilItsDelayHasPassed) {
    RunLoop::main().useVirtualClock();
    auto view = View::make<View>(Rect{0, 0, 10, 10});
    bool done = false;
    // The duration is 0.2 and the delay 0.3. The frame change applies when the delay has passed,
    // and the completion runs only after a further 0.2.
    View::animate(
        0.2, [view] { view->setFrame({0, 0, 10, 50}); }, [&done](bool) { done = true; }, 0.3);
    // Without advancing time, running until idle does only what is already due, so the frame is
    // unchanged.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->frame().height(), 10);
    RunLoop::main().advance(0.3);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->frame().height(), 50);
    EXPECT_FALSE(done);
    RunLoop::main().advance(0.2);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(done);
}
