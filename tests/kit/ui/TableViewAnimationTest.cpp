// Row animations: what a reload, deletion or insertion takes away and brings leaves and comes in
// as asked, on the loop's clock, and the table ends exactly as the same change without animation
// leaves it.
#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/testing/Driver.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// A single object serves as both data source and delegate. Every cell is dequeued under the
// identifier "cell", so row changes also exercise reuse. A section past the end of headers gets an
// empty title.
struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headers;
    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return int(sections[s].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("cell");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
        cell->textLabel()->setText(sections[p.section][p.row]);
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int s) override {
        return s < int(headers.size()) ? headers[s] : "";
    }
};

// rows("below ", 3) yields "below 0", "below 1" and "below 2".
std::vector<std::string> rows(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// A table in a window of its own, with its own rows.
struct Screen {
    std::shared_ptr<Window> window = View::make<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TableView> table = View::make<TableView>(Rect{0, 0, 320, 480});
    std::shared_ptr<Rows> source = std::make_shared<Rows>();
    // The lambda captures this and reads window when called. A Screen is therefore built in place
    // and never copied, or the driver would look at another Screen's window.
    kit::testing::Driver driver{[this] { return window.get(); }};

    // The data source and delegate are set before the first layout. layoutIfNeeded then makes the
    // visible cells exist before a test changes the data.
    explicit Screen(std::vector<std::vector<std::string>> sections, std::vector<std::string> headers = {}) {
        source->sections = std::move(sections);
        source->headers = std::move(headers);
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    std::string tree() { return driver.viewTree(); }
    // Renders at scale 1 and compares raw RGBA bytes, so any pixel still mid-animation makes two
    // pictures differ.
    std::vector<std::uint8_t> picture() { return Renderer::renderToBitmap(*window, 1).rgba; }
    // The cells in the table showing `text`, the leaving ones included.
    std::vector<TableViewCell*> cellsShowing(const std::string& text) {
        // Walks every subview rather than visibleCells, so cells that are still leaving and no
        // longer belong to a row are counted too.
        std::vector<TableViewCell*> out;
        for (auto& v : table->subviews())
            if (auto* cell = dynamic_cast<TableViewCell*>(v.get()); cell && cell->textLabel()->text() == text)
                out.push_back(cell);
        return out;
    }
};

class TableViewAnimation : public ::testing::Test {
protected:
    // On a virtual clock only advance moves time, so the checks made part-way through an animation
    // are repeatable.
    void SetUp() override { RunLoop::main().useVirtualClock(); }
    // runUntilIdle after advancing lets the work that became due at the new time run before the
    // checks.
    void advance(double seconds) {
        RunLoop::main().advance(seconds);
        RunLoop::main().runUntilIdle();
    }
};

// Where a row stands for the eye: its frame moved by its transform.
double shownX(const View& v) {
    // The frame is already the row's final place. The transform's tx and ty are the offset it is
    // drawn at while animating.
    return v.frame().x() + v.transform().tx;
}
double shownY(const View& v) {
    return v.frame().y() + v.transform().ty;
}

}  // namespace

// A fold opening: section 0 grows from its head row to three rows and is reloaded; section 1
// below it slides down. Each kind shows its own half-way picture; every kind ends on the picture
// and the view tree that the reload without animation shows.
TEST_F(TableViewAnimation, AReloadedSectionComesInAsAskedAndEndsAsWithoutAnimation) {
    struct Case {
        TableViewRowAnimation kind;
        const char* name;
        // Checks the new row (0, 1) and the leaving old head row part-way through. An empty
        // function marks a kind that shows no half-way state.
        std::function<void(const TableViewCell& newRow, const TableViewCell* oldHead)> halfWay;
    };
    const Case cases[] = {
        {TableViewRowAnimation::Fade, "fade",
         [](const TableViewCell& row, const TableViewCell* old) {
             // Fade: both rows are partly transparent, and the new one is not moved.
             EXPECT_GT(row.alpha(), 0.01);
             EXPECT_LT(row.alpha(), 1);
             EXPECT_TRUE(row.transform().isIdentity());
             ASSERT_TRUE(old);
             EXPECT_GT(old->alpha(), 0.01);
             EXPECT_LT(old->alpha(), 1);
         }},
        {TableViewRowAnimation::Automatic, "automatic",
         [](const TableViewCell& row, const TableViewCell* old) {
             EXPECT_LT(row.alpha(), 1);
             ASSERT_TRUE(old);
             EXPECT_LT(old->alpha(), 1);
         }},
        {TableViewRowAnimation::Right, "right",
         [](const TableViewCell& row, const TableViewCell* old) {
             // Right: the rows are drawn shifted right while staying fully opaque, so this kind
             // slides rather than fades.
             EXPECT_GT(shownX(row), 0);
             EXPECT_EQ(row.alpha(), 1);
             ASSERT_TRUE(old);
             EXPECT_GT(shownX(*old), 0);
         }},
        {TableViewRowAnimation::Left, "left",
         [](const TableViewCell& row, const TableViewCell* old) {
             EXPECT_LT(shownX(row), 0);
             ASSERT_TRUE(old);
             EXPECT_LT(shownX(*old), 0);
         }},
        {TableViewRowAnimation::Top, "top",
         [](const TableViewCell& row, const TableViewCell* old) {
             // Top: the rows are drawn above their frames. Bottom, below, is the mirror case.
             EXPECT_LT(shownY(row), row.frame().y());
             ASSERT_TRUE(old);
             EXPECT_LT(shownY(*old), old->frame().y());
         }},
        {TableViewRowAnimation::Bottom, "bottom",
         [](const TableViewCell& row, const TableViewCell* old) {
             EXPECT_GT(shownY(row), row.frame().y());
             ASSERT_TRUE(old);
             EXPECT_GT(shownY(*old), old->frame().y());
         }},
        {TableViewRowAnimation::Middle, "middle",
         [](const TableViewCell& row, const TableViewCell* old) {
             // Middle: transform d, the vertical scale, is between 0 and 1, so the row is squeezed
             // rather than moved.
             EXPECT_GT(row.transform().d, 0);
             EXPECT_LT(row.transform().d, 1);
             ASSERT_TRUE(old);
             EXPECT_LT(old->transform().d, 1);
         }},
        {TableViewRowAnimation::None, "none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Section 0 holds only its head row. Section 1 has three rows beneath it.
        const std::vector<std::vector<std::string>> folded{{"head"}, rows("below ", 3)};
        Screen animated(folded, {"甲", "乙"}), plain(folded, {"甲", "乙"});
        // Both data sources change the same way, so the two tables differ only in how they are
        // told about it.
        for (Screen* s : {&animated, &plain}) s->source->sections[0] = {"head", "first", "second"};
        animated.table->reloadSections({0}, c.kind);
        plain.table->reloadSections({0}, TableViewRowAnimation::None);

        // The table itself is in its end state at once: its cells, frames and content size.
        ASSERT_TRUE(animated.table->cellForRowAtIndexPath({0, 1}));
        EXPECT_EQ(animated.table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "first");
        EXPECT_EQ(animated.table->contentSize(), plain.table->contentSize());
        advance(0.05);
        if (c.halfWay) {
            EXPECT_TRUE(animated.table->isAnimatingRows());
            EXPECT_NE(animated.tree(), plain.tree());
            EXPECT_NE(animated.picture(), plain.picture());
            const auto heads = animated.cellsShowing("head");
            ASSERT_EQ(heads.size(), 2u) << "the old head row leaves as the new one comes";
            const TableViewCell* oldHead =
                heads[0] == animated.table->cellForRowAtIndexPath({0, 0}).get() ? heads[1] : heads[0];
            EXPECT_FALSE(oldHead->isUserInteractionEnabled());
            c.halfWay(*animated.table->cellForRowAtIndexPath({0, 1}), oldHead);
            // The section below slides down from where it stood.
            const auto below = animated.table->cellForRowAtIndexPath({1, 0});
            EXPECT_LT(shownY(*below), below->frame().y());
            // Section 0 grew from 1 row to 3, so section 1 moves down by 2 * 44 = 88. Part-way
            // through, it is drawn above its frame by less than that.
            EXPECT_GT(shownY(*below), below->frame().y() - 2 * 44);
        } else {
            EXPECT_FALSE(animated.table->isAnimatingRows());
            EXPECT_EQ(animated.tree(), plain.tree());
        }
        // This comes on top of the 0.05 seconds already passed, so the total is past the
        // animation's length.
        advance(TableView::kRowAnimationSeconds);
        EXPECT_FALSE(animated.table->isAnimatingRows());
        EXPECT_EQ(animated.tree(), plain.tree());
        EXPECT_EQ(animated.picture(), plain.picture());
        // The leaving head cell has been removed, and only the new one remains.
        EXPECT_EQ(animated.cellsShowing("head").size(), 1u);
    }
}

// A row deleted (or inserted) leaves (or comes) while the rows after it move up (or down) into
// place; the end is the plain change's.
TEST_F(TableViewAnimation, DeletedAndInsertedRowsGoAndComeWhileTheRowsAfterThemMove) {
    struct Case {
        const char* name;
        bool insert;
        TableViewRowAnimation kind;
    };
    const Case cases[] = {
        {"delete, fade", false, TableViewRowAnimation::Fade},
        {"delete, left", false, TableViewRowAnimation::Left},
        {"insert, fade", true, TableViewRowAnimation::Fade},
        {"insert, right", true, TableViewRowAnimation::Right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 1 of five is removed or inserted, so the rows after it move by one 44-point row.
        Screen animated({rows("row ", 5)}), plain({rows("row ", 5)});
        for (Screen* s : {&animated, &plain}) {
            auto& list = s->source->sections[0];
            if (c.insert)
                list.insert(list.begin() + 1, "new");
            else
                list.erase(list.begin() + 1);
        }
        if (c.insert) {
            animated.table->insertRowsAtIndexPaths({{0, 1}}, c.kind);
            plain.table->insertRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
        } else {
            animated.table->deleteRowsAtIndexPaths({{0, 1}}, c.kind);
            plain.table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
        }
        advance(0.05);
        EXPECT_NE(animated.tree(), plain.tree());
        EXPECT_NE(animated.picture(), plain.picture());
        if (c.insert) {
            const auto row = animated.table->cellForRowAtIndexPath({0, 1});
            EXPECT_EQ(row->textLabel()->text(), "new");
            // The check accepts either a fade or a slide to the right, so one line covers both
            // kinds of insert.
            EXPECT_TRUE(row->alpha() < 1 || shownX(*row) > 0);
            const auto after = animated.table->cellForRowAtIndexPath({0, 2});
            // Row (0, 2) is the old "row 1" pushed down by the insert. It is still drawn at or
            // near its old place, above its new frame.
            EXPECT_LT(shownY(*after), after->frame().y()) << "comes down from where it was";
        } else {
            const auto gone = animated.cellsShowing("row 1");
            ASSERT_EQ(gone.size(), 1u) << "the deleted row is still on its way out";
            // The deleted cell no longer belongs to any row but is still a subview, fading or
            // sliding left.
            EXPECT_TRUE(gone[0]->alpha() < 1 || shownX(*gone[0]) < 0);
            const auto after = animated.table->cellForRowAtIndexPath({0, 1});
            EXPECT_EQ(after->textLabel()->text(), "row 2");
            // "row 2" is now at index 1 and is still drawn lower, near where it stood before the
            // delete.
            EXPECT_GT(shownY(*after), after->frame().y()) << "comes up from where it was";
        }
        // One second is taken to be past the end of any row animation.
        advance(1);
        EXPECT_EQ(animated.tree(), plain.tree());
        EXPECT_EQ(animated.picture(), plain.picture());
        EXPECT_TRUE(animated.cellsShowing(c.insert ? "new" : "row 1").size() == (c.insert ? 1u : 0u));
    }
}

// Rows pushed out of view by a growing section slide out rather than vanish, and headers slide
// with their sections; a fold closing brings them back up from below.
TEST_F(TableViewAnimation, RowsAndHeadersPushedOutOfViewSlideOutAndComeBackIn) {
    Screen animated({{"head"}, rows("below ", 6)}, {"甲", "乙"});
    Screen plain({{"head"}, rows("below ", 6)}, {"甲", "乙"});
    // A reference to the cell is kept so it can be checked after the table stops handing it out.
    auto lastBelow = animated.table->cellForRowAtIndexPath({1, 5});
    ASSERT_TRUE(lastBelow);
    // Eight 44-point rows alone take 352 of the 480 points, so row (1, 5) now starts well below
    // the table's bottom edge.
    for (Screen* s : {&animated, &plain}) s->source->sections[0] = rows("open ", 8);
    animated.table->reloadSections({0}, TableViewRowAnimation::Fade);
    plain.table->reloadSections({0}, TableViewRowAnimation::None);
    EXPECT_FALSE(animated.table->cellForRowAtIndexPath({1, 5})) << "no longer in view once open";
    advance(0.05);
    // The table no longer lists the cell for (1, 5), but it is still a subview, drawn moving down.
    ASSERT_EQ(lastBelow->superview(), animated.table.get()) << "still sliding down and out";
    EXPECT_GT(lastBelow->transform().ty, 0);
    advance(1);
    // Once the animation ends, the cell pushed out of view is removed from the table.
    EXPECT_EQ(lastBelow->superview(), nullptr);
    EXPECT_EQ(animated.tree(), plain.tree());

    // Closing the fold brings row (1, 5) back into view, where it starts below its frame and
    // rises.
    for (Screen* s : {&animated, &plain}) s->source->sections[0] = {"head"};
    animated.table->reloadSections({0}, TableViewRowAnimation::Fade);
    plain.table->reloadSections({0}, TableViewRowAnimation::None);
    advance(0.05);
    const auto back = animated.table->cellForRowAtIndexPath({1, 5});
    ASSERT_TRUE(back);
    EXPECT_GT(shownY(*back), back->frame().y()) << "comes up from below";
    advance(1);
    EXPECT_EQ(animated.tree(), plain.tree());
    EXPECT_EQ(animated.picture(), plain.picture());
}

// A change or a scroll while rows are on their way ends their animation where it ends; a cell
// that goes back to the pool in the middle comes out of it with its own looks.
TEST_F(TableViewAnimation, AChangeOrAScrollInTheMiddleLeavesNothingHalfWay) {
    // Forty rows below give room to scroll 44 * 20 = 880 points away from the animating rows.
    Screen animated({{"head"}, rows("below ", 40)}), plain({{"head"}, rows("below ", 40)});
    for (Screen* s : {&animated, &plain}) s->source->sections[0] = {"head", "first", "second"};
    animated.table->reloadSections({0}, TableViewRowAnimation::Fade);
    plain.table->reloadSections({0}, TableViewRowAnimation::None);
    advance(0.1);
    // A scroll while rows are animating must leave every visible cell fully opaque and unmoved,
    // including cells taken back from the pool.
    for (Screen* s : {&animated, &plain}) s->table->setContentOffset({0, 44 * 20});
    for (auto& cell : animated.table->visibleCells()) {
        EXPECT_EQ(cell->alpha(), 1) << cell->textLabel()->text();
        EXPECT_TRUE(cell->transform().isIdentity()) << cell->textLabel()->text();
    }
    advance(1);
    EXPECT_EQ(animated.tree(), plain.tree());

    for (Screen* s : {&animated, &plain}) {
        s->table->setContentOffset({0, 0});
        s->source->sections[0] = {"head"};
    }
    animated.table->reloadSections({0}, TableViewRowAnimation::Left);
    plain.table->reloadSections({0}, TableViewRowAnimation::None);
    advance(0.1);
    for (Screen* s : {&animated, &plain}) s->source->sections[1].erase(s->source->sections[1].begin());
    // reloadData in the middle of an animation ends it at once. The trees and pictures already
    // match without advancing the clock.
    animated.table->reloadData();
    plain.table->reloadData();
    EXPECT_FALSE(animated.table->isAnimatingRows());
    EXPECT_EQ(animated.tree(), plain.tree());
    EXPECT_EQ(animated.picture(), plain.picture());
}

// A plain table's header pinned at the top stays there while a change above it moves the rows
// beneath it, and the table ends as without animation.
TEST_F(TableViewAnimation, APinnedHeaderStaysPutWhileTheRowsBeneathItMove) {
    Screen animated({rows("a", 5), rows("b", 20)}, {"甲", "乙"});
    Screen plain({rows("a", 5), rows("b", 20)}, {"甲", "乙"});
    // Finds header "乙" as the non-cell subview whose first subview is a Label with that text.
    auto header = [](Screen& s) -> View* {
        for (auto& v : s.table->subviews())
            if (!dynamic_cast<TableViewCell*>(v.get()) && !v->subviews().empty())
                if (auto* label = dynamic_cast<Label*>(v->subviews().front().get());
                    label && label->text() == "乙")
                    return v.get();
        return nullptr;
    };
    for (Screen* s : {&animated, &plain}) {
        // At offset 300, section 1's header is pinned at the top at y 300. Deleting row (0, 0)
        // moves its natural place up by 44, which is still above 300.
        s->table->setContentOffset({0, 300});
        s->source->sections[0].erase(s->source->sections[0].begin());
    }
    animated.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    plain.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::None);
    advance(0.05);
    ASSERT_TRUE(header(animated));
    // Part-way through the delete, the pinned header is drawn exactly at the content offset and
    // does not follow the rows.
    EXPECT_EQ(shownY(*header(animated)), 300);
    const auto row = animated.table->cellForRowAtIndexPath({1, 3});
    ASSERT_TRUE(row);
    // Row (1, 3) moves up by the 44 points of the deleted row, so part-way through it is still
    // drawn below its frame.
    EXPECT_GT(shownY(*row), row->frame().y()) << "slides up from where it stood";
    advance(1);
    EXPECT_EQ(animated.tree(), plain.tree());
    EXPECT_EQ(animated.picture(), plain.picture());
}
