#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/IndexPath.h"
#include "kit/ui/RefreshView.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewCell.h"

namespace kit {

class TableIndexView;
class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewSeparatorStyle { None, SingleLine };
// How changed rows leave and come in, over kRowAnimationSeconds on the run loop's clock, while
// the rows that stay slide to their new places. Fade: the old rows fade out and the new ones in.
// Right, Left, Top, Bottom: the new rows slide in from that side, the old ones out to it. Middle:
// rows open from and close to the middle of their height. Automatic: what the phone picks for a
// list's change, a fade (reloads, insertions and deletions alike). None: the new rows show at once
// and nothing moves.
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

// Where the rows come from; held weakly.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView& table, int section) = 0;
    // Usually: table.dequeueReusableCellWithIdentifier(id), else a new cell with that id.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath indexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView&, int) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, int) { return {}; }
    // Swipe-to-delete is offered for rows this returns true for; the deletion itself is
    // commitEditingStyle's work (update the model, then deleteRowsAtIndexPaths or reloadData).
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
    // Section index on the right edge: its titles (none = no index), and the section a touched
    // title scrolls to (a negative section scrolls nowhere; the data source may scroll itself).
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string& title, int index) {
        (void)title;
        return index;
    }
};

// Row heights, headers and selection; held weakly. nullopt = the table's own value.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual std::string titleForDeleteConfirmationButton(TableView&, IndexPath) { return "删除"; }
};

// A vertical list of sections of rows. Only the rows in view have cells: scrolling hands the
// cells that leave to the reuse pool, where dequeueReusableCellWithIdentifier finds them.
// Header heights when the delegate gives none: the table's sectionHeaderHeight when the section
// has a title or a view, else 0 (plain) or 10 (grouped); footers alike.
class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    std::string className() const override { return "TableView"; }
    TableViewStyle style() const { return style_; }

    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h) { headerHeight_ = h; }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h) { footerHeight_ = h; }
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle s) { separatorStyle_ = s; }
    // The colour of the single-line separators between rows (light grey unless set).
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }

    static constexpr double kRowAnimationSeconds = 0.3;

    // Asks the data source and delegate again and rebuilds the visible rows.
    void reloadData();
    // The model has already changed: the table is rebuilt as by reloadData, the deleted rows (paths
    // as they were) leave and the inserted ones (paths as they are now) come in as `animation` says.
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    // Asks the data source again for the given rows only (and every row's height); the other rows
    // in view keep their cells, and whatever those cells hold, and headers and footers stay. A
    // section whose number of rows changed all the same is asked again whole, header and footer
    // included: the cells it kept would belong to rows that moved.
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                TableViewRowAnimation animation = TableViewRowAnimation::None);
    // The same for every row of the given sections, their headers and footers included.
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    // Whether rows are on their way (an animated reload, deletion or insertion under way).
    bool isAnimatingRows() const { return rowAnimation_.has_value(); }
    void beginUpdates() {}
    void endUpdates() {}

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // `point` in the table's content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    Rect rectForRowAtIndexPath(IndexPath path) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    Rect rectForSection(int section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects without asking the delegate (as on the phone); nullopt deselects.
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated = false,
                              TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRowAtIndexPath(IndexPath path, bool animated = false);
    void scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated = false);

    // Swipe-to-delete: shows the row's delete button (when the data source allows editing the row);
    // tapping it commits the deletion through the data source. The driver can call these directly.
    bool showDeleteConfirmation(IndexPath path);
    void commitDelete(IndexPath path);
    std::optional<IndexPath> deleteConfirmationRow() const { return swiped_; }

    // How many cells exist in all (visible plus pooled): reuse keeps this near the visible count.
    std::size_t cellsCreated() const;

    void setContentOffset(Point offset, bool animated = false) override;
    void layoutSubviews() override;
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

    // --- Pull-down refresh and pull-up load-more (TableView+Refresh.cpp) ------------------------
    // Pulling the content down past its top by RefreshView::kTriggerDistance and letting go runs
    // the header's action; pulling it up past its end the footer's. While refreshing, the header
    // (or footer) stays in view until the owner ends it. Adding one makes the table clip its
    // content, as a phone's list does.
    void addHeaderWithAction(std::function<void()> action);
    void addFooterWithAction(std::function<void()> action);
    const std::shared_ptr<RefreshView>& refreshHeader() const { return refreshHeader_; }
    const std::shared_ptr<RefreshView>& refreshFooter() const { return refreshFooter_; }
    // Starts refreshing as if the user had pulled (runs the action).
    void headerBeginRefreshing();
    void footerBeginRefreshing();
    void headerEndRefreshing();
    void footerEndRefreshing();
    bool isHeaderRefreshing() const { return refreshHeader_ && refreshHeader_->isRefreshing(); }
    bool isFooterRefreshing() const { return refreshFooter_ && refreshFooter_->isRefreshing(); }

    // --- Section index (TableView+Refresh.cpp) ---------------------------------------------------
    Color sectionIndexColor() const { return indexColor_; }
    void setSectionIndexColor(Color c);
    Color sectionIndexBackgroundColor() const { return indexBackground_; }
    void setSectionIndexBackgroundColor(Color c);
    // The index column while the data source gives titles (null otherwise).
    std::shared_ptr<TableIndexView> sectionIndexView() const { return indexView_; }
    // What touching index title `index` does: asks the data source for the section and scrolls
    // its top to the top of the table.
    void selectSectionIndex(int index);

private:
    // Refresh and index hooks, called from the table's layout and touch handling.
    void placeAccessories();
    void reloadSectionIndex();
    void dragAccessories(Point windowLocation);
    // True when a pull was let go and started a refresh (the offset is then set).
    bool releaseAccessories();
    void beginRefreshing(RefreshView& view);
    void endRefreshing(RefreshView& view);

    std::shared_ptr<RefreshView> refreshHeader_, refreshFooter_;
    std::shared_ptr<TableIndexView> indexView_;
    Color indexColor_ = Color::rgb(0, 122, 255);
    Color indexBackground_ = Color::clear();
    Point dragStartOffset_;

    struct Section {
        double y = 0, headerHeight = 0, footerHeight = 0;
        std::vector<double> rowY, rowHeight;
        std::shared_ptr<View> header, footer;
        double height() const;
        // Where the rows end and the footer begins.
        double footerTop() const;
    };
    // Where a section's header stands. In a plain table the header of the section on show stays
    // under the top edge (below the content inset) while its rows pass beneath it, until the
    // section's end pushes it up; a grouped table's headers scroll with their rows.
    double headerTop(const Section& section) const;
    // The header or footer of a section that takes the touch at `point` (content coordinates).
    bool sectionViewAt(Point point) const;
    // `keepsViews(s)`: section s keeps the header and footer views it has (no section is asked
    // for them again when none is given), unless the number of sections or of its rows changed.
    // Returns the header and footer views that were not taken over (still in the table).
    std::vector<std::shared_ptr<View>> computeGeometry(
        const std::function<bool(int section)>& keepsViews = {});
    // After the sections were measured again: a selection that no longer exists goes, the offset
    // is kept where it can be, and the rows in view are placed.
    void placeRows();
    // Lays the rows out again after some of them were taken back from view to be asked for anew.
    void reloadSome(const std::function<bool(IndexPath)>& reloaded,
                    const std::function<bool(int section)>& keepsViews, TableViewRowAnimation animation);
    // Rebuilds the table as reloadData does, the rows that `goes` names (as they were) leaving,
    // those `comes` names (as they are now) coming in; `nowAt` tells where a row that stays went.
    void changeRows(const std::function<bool(IndexPath)>& goes, const std::function<bool(IndexPath)>& comes,
                    const std::function<std::optional<IndexPath>(IndexPath)>& nowAt,
                    TableViewRowAnimation animation);

    // --- Row animations (TableView+Animation.cpp) -------------------------------------------------
    // What stood where before a change: the sections' places and the cells in view.
    struct Before {
        std::vector<Section> sections;
        std::map<IndexPath, std::shared_ptr<TableViewCell>> cells;
        std::optional<double> tableFooterY;
        std::vector<const View*> shownSectionViews;  // headers and footers that were in the table
    };
    // One view on its way: from one look to another; a leaving view goes when the animation ends.
    struct AnimatedView {
        std::shared_ptr<View> view;
        double fromAlpha = 1, toAlpha = 1;
        AffineTransform from, to;
        AffineTransform base;  // the transform the view has of its own
        double baseAlpha = 1;
        bool leaves = false;
        bool tookTouches = true;
    };
    struct RowAnimationState {
        double start = 0;
        std::vector<AnimatedView> views;
        std::shared_ptr<Timer> ticker;
    };
    // Whether a change made now is seen animated.
    bool animates(TableViewRowAnimation animation) const;
    Before remember() const;
    // Starts the animation of a change just laid out: `leaving` are the views the change took
    // away (at their old places), `comes` the rows and `sectionCame` the sections whose header and
    // footer are new, `nowAt` where a row that was there before stands now.
    void startRowAnimation(TableViewRowAnimation animation, const Before& before,
                           std::vector<std::shared_ptr<View>> leaving,
                           const std::function<bool(IndexPath)>& comes,
                           const std::function<bool(int)>& sectionCame,
                           const std::function<std::optional<IndexPath>(IndexPath)>& nowAt);
    void stepRowAnimation();
    // Puts every view of the animation under way where it ends.
    void finishRowAnimation();
    // A view that leaves with the animation under way (tile() leaves it where it is).
    bool isLeaving(const View* view) const;
    // The cell goes to the pool: it stops taking part in the animation, with its own looks back.
    void stopAnimating(const View* view);
    std::optional<RowAnimationState> rowAnimation_;
    void tile();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void hideDeleteConfirmation();
    std::optional<IndexPath> rowUnder(const Touch& touch) const;
    std::shared_ptr<View> makeTitleView(const std::string& title, bool header) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44, headerHeight_ = 22, footerHeight_ = 22;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    Color separatorColor_ = kDefaultSeparatorColor;
    std::shared_ptr<View> tableHeader_, tableFooter_;
    bool allowsSelection_ = true;

    bool loaded_ = false;
    std::vector<Section> sections_;
    double rowsTop_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::vector<std::shared_ptr<View>> shownSupplementary_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> touched_;
    std::optional<IndexPath> swiped_;
    Point touchStart_;
    bool swipeHandled_ = false;
};

}  // namespace kit
