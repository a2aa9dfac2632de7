#include <gtest/gtest.h>

#include <algorithm>

#include "kit/testing/Driver.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Source : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<std::string> headers;
    int created = 0;
    std::vector<IndexPath> selected;
    std::optional<double> tallRow;  // height of row (0, 0) when set
    bool cellsTakeTouches = true;
    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return int(sections[s].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
            ++created;
        }
        cell->textLabel()->setText(sections[p.section][p.row]);
        cell->setUserInteractionEnabled(cellsTakeTouches);
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int s) override {
        return s < int(headers.size()) ? headers[s] : "";
    }
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle, IndexPath p) override {
        sections[p.section].erase(sections[p.section].begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Automatic);
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath p) override {
        if (tallRow && p == IndexPath{0, 0}) return tallRow;
        return std::nullopt;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override { selected.push_back(p); }
};

std::vector<std::string> rows(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("row " + std::to_string(i));
    return out;
}
}  // namespace

TEST(TableView, OnlyTheVisibleRowsHaveCellsAndScrollingReusesThem) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto table = View::make<TableView>(Rect{0, 0, 320, 440});
    auto source = std::make_shared<Source>();
    source->sections = {rows(1000)};
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentSize(), (Size{320, 44000}));
    EXPECT_EQ(table->visibleCells().size(), 10u);  // 440 / 44
    for (int step = 1; step <= 200; ++step) table->setContentOffset({0, step * 17.0});
    // 3400 / 44 = 77.27: rows 77..87 are in view.
    auto paths = table->indexPathsForVisibleRows();
    ASSERT_EQ(paths.size(), 11u);
    EXPECT_EQ(paths.front(), (IndexPath{0, 77}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 80})->textLabel()->text(), "row 80");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 80})->frame(), (Rect{0, 3520, 320, 44}));
    EXPECT_LE(source->created, 12);
    EXPECT_LE(table->cellsCreated(), 12u);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 3530}), (IndexPath{0, 80}));
}

TEST(TableView, SectionsHeadersAndRowHeights) {
    struct Case {
        TableViewStyle style;
        double section1Header, row10Y;
    };
    const Case cases[] = {
        // Plain: titled header 22; untitled 0. Grouped: untitled 10 and footers of 10.
        {TableViewStyle::Plain, 0, 22 + 100 + 44 + 0},
        {TableViewStyle::Grouped, 10, 22 + 100 + 44 + 10 + 10},
    };
    for (const auto& c : cases) {
        auto table = View::make<TableView>(Rect{0, 0, 320, 480}, c.style);
        auto source = std::make_shared<Source>();
        source->sections = {rows(2), rows(3)};
        source->headers = {"A"};
        source->tallRow = 100;
        table->setDataSource(source);
        table->setDelegate(source);
        table->layoutIfNeeded();
        EXPECT_EQ(table->rectForHeaderInSection(0), (Rect{0, 0, 320, 22}));
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), (Rect{0, 22, 320, 100}));
        EXPECT_EQ(table->rectForHeaderInSection(1).height(), c.section1Header);
        EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), c.row10Y);
    }
}

TEST(TableView, TapSelectsSwipeOffersDeleteAndCommitRemovesTheRow) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto table = View::make<TableView>(Rect{0, 0, 320, 480});
    auto source = std::make_shared<Source>();
    source->sections = {rows(5)};
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    window->layoutIfNeeded();

    window->tap({100, 44 * 2 + 10});
    EXPECT_EQ(source->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    table->deselectRowAtIndexPath({0, 2});
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    // Swipe left on row 1.
    window->sendTouch(TouchPhase::Began, {250, 60});
    window->sendTouch(TouchPhase::Moved, {150, 62});
    window->sendTouch(TouchPhase::Ended, {150, 62});
    ASSERT_EQ(table->deleteConfirmationRow(), (IndexPath{0, 1}));
    auto button =
        std::dynamic_pointer_cast<Button>(table->cellForRowAtIndexPath({0, 1})->deleteConfirmation());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "删除");
    window->layoutIfNeeded();
    Rect r = button->convertRect(button->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    EXPECT_EQ(source->sections[0], (std::vector<std::string>{"row 0", "row 2", "row 3", "row 4"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "row 2");
    EXPECT_EQ(source->selected.size(), 1u);  // the delete tap selected nothing
}

// A row lights up while a finger is on it and goes dark when the finger lifts or the touch is
// cancelled; a row whose cell takes no touches neither lights up nor is selected (it stayed grey),
// and a cancelled touch (a recogniser or another finger took it over) chooses no row.
TEST(TableView, ARowLosesItsHighlightAndARowTakingNoTouchesIsNotChosen) {
    for (bool cellsTakeTouches : {true, false}) {
        for (TouchPhase end : {TouchPhase::Ended, TouchPhase::Cancelled}) {
            SCOPED_TRACE(std::string(cellsTakeTouches ? "cell takes touches" : "cell takes none") +
                         (end == TouchPhase::Ended ? ", lifted" : ", cancelled"));
            auto window = View::make<Window>(Rect{0, 0, 320, 480});
            auto table = View::make<TableView>(Rect{0, 0, 320, 480});
            auto source = std::make_shared<Source>();
            source->sections = {rows(5)};
            source->cellsTakeTouches = cellsTakeTouches;
            table->setDataSource(source);
            table->setDelegate(source);
            window->addSubview(table);
            window->layoutIfNeeded();
            auto cell = table->cellForRowAtIndexPath({0, 1});
            ASSERT_TRUE(cell);
            window->sendTouch(TouchPhase::Began, {100, 60});
            EXPECT_EQ(cell->isHighlighted(), cellsTakeTouches);
            window->sendTouch(end, {100, 60});
            EXPECT_FALSE(cell->isHighlighted());
            if (!cellsTakeTouches || end == TouchPhase::Cancelled) {
                EXPECT_FALSE(cell->isSelected());
                EXPECT_FALSE(table->indexPathForSelectedRow());
                EXPECT_TRUE(source->selected.empty());
            }
        }
    }
}

// A row or section reload asks again for what it names only: the other cells in view keep what
// they show (a mark set on a chosen row stayed), while the rows below follow a changed height or
// a section that grew.
TEST(TableView, ReloadingRowsOrASectionAsksOnlyForThoseRows) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto table = View::make<TableView>(Rect{0, 0, 320, 480});
    auto source = std::make_shared<Source>();
    source->sections = {rows(3), rows(2)};
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    window->layoutIfNeeded();
    auto text = [&](IndexPath p) { return table->cellForRowAtIndexPath(p)->textLabel()->text(); };
    auto rename = [&](const std::string& prefix) {
        for (auto& section : source->sections)
            for (auto& row : section) row = prefix + row;
    };

    rename("new ");
    source->tallRow = 100;
    table->reloadRowsAtIndexPaths({{0, 2}, {1, 0}});
    EXPECT_EQ(text({0, 0}), "row 0");
    EXPECT_EQ(text({0, 1}), "row 1");
    EXPECT_EQ(text({0, 2}), "new row 2");
    EXPECT_EQ(text({1, 0}), "new row 0");
    EXPECT_EQ(text({1, 1}), "row 1");
    // Row (0, 0) was not reloaded but its new height is taken: the rows below moved down.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame(), (Rect{0, 100, 320, 44}));

    rename("newer ");
    source->sections[1].push_back("newer row 2");
    table->reloadSections({1}, TableViewRowAnimation::Fade);
    EXPECT_EQ(text({0, 0}), "row 0");
    EXPECT_EQ(text({0, 2}), "new row 2");
    EXPECT_EQ(text({1, 0}), "newer new row 0");
    EXPECT_EQ(text({1, 1}), "newer new row 1");
    EXPECT_EQ(text({1, 2}), "newer row 2");
    EXPECT_EQ(table->contentSize().height, 100 + 44 * 5);
}

// The data source counted a section anew without saying so (a reply filled a list an open fold
// shows), and then one row elsewhere is reloaded: the changed section shows its new rows
// throughout, never its old cells above the new ones.
TEST(TableView, APartialReloadAsksAgainForASectionWhoseRowsWereCountedAnew) {
    for (bool wholeSection : {false, true}) {
        SCOPED_TRACE(wholeSection ? "another section reloaded" : "another row reloaded");
        auto window = View::make<Window>(Rect{0, 0, 320, 480});
        auto table = View::make<TableView>(Rect{0, 0, 320, 480});
        auto source = std::make_shared<Source>();
        source->sections = {{"head"}, {"head", "nothing yet"}, {"photo"}};
        source->headers = {"", "活动", ""};
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
        window->layoutIfNeeded();

        source->sections[1] = {"head", "first", "second"};
        source->headers[1] = "活动 (2)";
        if (wholeSection)
            table->reloadSections({2}, TableViewRowAnimation::None);
        else
            table->reloadRowsAtIndexPaths({{2, 0}});
        std::vector<std::string> shown;
        for (int r = 0; r < table->numberOfRowsInSection(1); ++r)
            shown.push_back(table->cellForRowAtIndexPath({1, r})->textLabel()->text());
        EXPECT_EQ(shown, source->sections[1]);
        kit::testing::Driver d{[&] { return window.get(); }};
        const auto texts = d.visibleTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "活动 (2)"), 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "活动"), 0);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "nothing yet"), 0);
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "head");
    }
}

TEST(TableView, SeparatorsTakeTheTablesColourOnEveryCellItShows) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto table = View::make<TableView>(Rect{0, 0, 320, 440});
    auto source = std::make_shared<Source>();
    source->sections = {rows(100)};
    table->setDataSource(source);
    window->addSubview(table);
    window->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().front()->separatorColor(), Color::rgb(200, 199, 204));
    const Color white = Color::white(0.7, 0.4);
    table->setSeparatorColor(white);        // the cells on show now
    table->setContentOffset({0, 44 * 50});  // and the ones handed out later
    for (const auto& cell : table->visibleCells()) EXPECT_EQ(cell->separatorColor(), white);
    table->setSeparatorStyle(TableViewSeparatorStyle::None);
    table->setContentOffset({0, 0});
    for (const auto& cell : table->visibleCells()) EXPECT_FALSE(cell->showsSeparator());
}

// Headers 22 high, rows 44: section 0 is 0..242, section 1 242..484, section 2 from 484.
TEST(TableView, APlainTablesHeaderStaysAtTheTopUntilTheNextSectionPushesItUp) {
    struct Case {
        TableViewStyle style;
        double insetTop, offset;
        std::optional<double> a, b;  // where headers "A" and "B" stand; nullopt: not in the table
    };
    const Case cases[] = {
        {TableViewStyle::Plain, 0, 0, 0, 242},
        {TableViewStyle::Plain, 0, 100, 100, 242},  // A over the rows of its section
        {TableViewStyle::Plain, 0, 230, 220, 242},  // B arrives and pushes A up
        {TableViewStyle::Plain, 0, 300, std::nullopt, 300},
        {TableViewStyle::Plain, 30, 100 - 30, 100, 242},       // under the inset, not the edge
        {TableViewStyle::Plain, 0, -40, 0, 242},               // pulled down: the header comes along
        {TableViewStyle::Grouped, 0, 100, std::nullopt, 252},  // rows' end 242, footer 10
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.style == TableViewStyle::Plain ? "plain" : "grouped")
                                          << " inset " << c.insetTop << " offset " << c.offset);
        auto window = View::make<Window>(Rect{0, 0, 320, 480});
        auto table = View::make<TableView>(Rect{0, 0, 320, 440}, c.style);
        auto source = std::make_shared<Source>();
        source->sections = {rows(5), rows(5), rows(5)};
        source->headers = {"A", "B", "C"};
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
        window->layoutIfNeeded();
        table->setContentInset({c.insetTop, 0, 0, 0});
        table->setContentOffset({0, c.offset});
        for (auto [title, y] : {std::pair{"A", c.a}, std::pair{"B", c.b}}) {
            View* header = nullptr;
            for (auto& v : table->subviews())
                if (!dynamic_cast<TableViewCell*>(v.get()) && !v->subviews().empty())
                    if (auto* label = dynamic_cast<Label*>(v->subviews().front().get());
                        label && label->text() == title)
                        header = v.get();
            if (!y) {
                EXPECT_FALSE(header) << title;
                continue;
            }
            ASSERT_TRUE(header) << title;
            EXPECT_EQ(header->frame().y(), *y) << title;
        }
        // The rows keep their places; only the header floats over them.
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).y(), 22 + 88);
    }
}

// A touch on a header over the rows is the header's: no row beneath it lights up or is chosen,
// whether the header takes touches or not. Just below it the row is chosen as ever.
TEST(TableView, ATouchOnAPinnedHeaderChoosesNoRowBeneathIt) {
    for (bool headerTakesTouches : {true, false}) {
        SCOPED_TRACE(headerTakesTouches);
        auto window = View::make<Window>(Rect{0, 0, 320, 480});
        auto table = View::make<TableView>(Rect{0, 0, 320, 440});
        auto source = std::make_shared<Source>();
        source->sections = {rows(5), rows(5)};
        source->headers = {"A", "B"};
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
        window->layoutIfNeeded();
        table->setContentOffset({0, 300});  // B (242..264) pinned over row (1, 1), 308..352
        for (auto& v : table->subviews())
            if (!dynamic_cast<TableViewCell*>(v.get()) && v->frame().y() == 300)
                v->setUserInteractionEnabled(headerTakesTouches);
        window->sendTouch(TouchPhase::Began, {100, 10});
        EXPECT_FALSE(table->cellForRowAtIndexPath({1, 1})->isHighlighted());
        window->sendTouch(TouchPhase::Ended, {100, 10});
        EXPECT_TRUE(source->selected.empty());
        window->tap({100, 30});
        EXPECT_EQ(source->selected, (std::vector<IndexPath>{{1, 1}}));
    }
}
