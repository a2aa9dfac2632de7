/*
 * Lays out a scrolling list of sections and rows from a data source and delegate, keeping only the
 * cells in view as subviews. computeGeometry turns the data source's counts and the delegate's
 * heights into sections_, which holds row tops and heights per section, and sets the content size.
 * tile then matches those positions against the bounds: it reuses cells in visible_, asks the data
 * source for the rest, and returns cells that went out of view to pool_ by reuse identifier.
 * reloadData, changeRows and reloadSome all run these two steps; the first layout of an unloaded
 * table runs reloadData. Touches pick a row, open a delete button, or pull the refresh
 * accessories.
 */
#include "kit/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Button.h"

namespace kit {

namespace {
// A touch counts as a delete swipe only after moving more than this far to the left, and more than
// twice as far sideways as vertically.
constexpr double kSwipeDistance = 30;
}

// The rows span from the first row's top to the last row's bottom. For example, rows at 100 and
// 144, each 44 high, give 88, and the header and footer heights are added to that.
double TableView::Section::height() const {
    double rows = rowY.empty() ? 0 : rowY.back() + rowHeight.back() - rowY.front();
    return headerHeight + rows + footerHeight;
}

// The footer follows the last row, or comes straight after the header in a section without rows.
double TableView::Section::footerTop() const {
    return rowY.empty() ? y + headerHeight : rowY.back() + rowHeight.back();
}

// A grouped header stays at its section top. A plain header sticks below the top inset of the
// visible area, but never above its own place and never below the point just above the footer, so
// the next section pushes it up. For example, with section y 0, header 28 and footer top 500: a
// visible top of 300 gives 300, and 490 gives 472.
double TableView::headerTop(const Section& section) const {
    if (style_ != TableViewStyle::Plain) return section.y;
    const double top = bounds().minY() + contentInset().top;
    return std::max(section.y, std::min(top, section.footerTop() - section.headerHeight));
}

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb(239, 239, 244) : Color::whiteColor());
    setShowsHorizontalScrollIndicator(false);
}

// Setting the data source or the delegate marks the table unloaded, so the next layout runs a full
// reloadData instead of only tiling.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    // The table delegate is also handed to the scroll view as its delegate; an expired pointer
    // hands on an empty one.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    loaded_ = false;
    setNeedsLayout();
}

// The rows start below the table header's height, so a loaded table reloads at once; an unloaded
// one picks the header up at its first layout.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    if (loaded_) reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    if (loaded_) reloadData();
}

// Reads the last geometry pass, not the data source; a section out of range has 0 rows.
int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rowY.size());
}

// Builds a section view from a title when the delegate gives none. The label sits 15 points from
// the left and resizes with the holder, whose frame tile sets.
std::shared_ptr<View> TableView::makeTitleView(const std::string& title, bool header) const {
    auto holder = std::make_shared<View>();
    holder->setBackgroundColor(style_ == TableViewStyle::Plain ? Color::rgb(247, 247, 247) : Color::clear());
    auto label = std::make_shared<Label>(Rect{15, 0, 0, 0});
    label->setText(title);
    label->setFont(Font::systemFont(style_ == TableViewStyle::Plain ? 14 : 13));
    label->setTextColor(style_ == TableViewStyle::Plain ? Color::black() : Color::rgb(109, 109, 114));
    label->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    holder->addSubview(label);
    (void)header;
    return holder;
}

// Rebuilds every section's position from scratch, starting below the table header, and returns the
// old section views that are no longer used. A section keeps its old header and footer views only
// if keepsViews is given, the section count and its own row count are unchanged, and keepsViews
// agrees.
std::vector<std::shared_ptr<View>> TableView::computeGeometry(
    const std::function<bool(int section)>& keepsViews) {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    // The old sections are moved aside so their views can be handed over or dropped; clear leaves
    // sections_ empty in a defined state.
    std::vector<Section> before = std::move(sections_);
    sections_.clear();
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    rowsTop_ = y;
    // A negative count of sections, or of rows below, is treated as 0.
    int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    bool grouped = style_ == TableViewStyle::Grouped;
    for (int s = 0; s < count; ++s) {
        Section sec;
        sec.y = y;
        int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        // A section whose rows were counted anew has moved rows: its views are asked for again.
        if (keepsViews && count == int(before.size()) && rows == int(before[s].rowY.size()) &&
            keepsViews(s)) {
            sec.header = std::move(before[s].header);
            sec.footer = std::move(before[s].footer);
        } else {
            std::string headerTitle = ds->titleForHeaderInSection(*this, s);
            std::string footerTitle = ds->titleForFooterInSection(*this, s);
            sec.header = d ? d->viewForHeaderInSection(*this, s) : nullptr;
            if (!sec.header && !headerTitle.empty()) sec.header = makeTitleView(headerTitle, true);
            sec.footer = d ? d->viewForFooterInSection(*this, s) : nullptr;
            if (!sec.footer && !footerTitle.empty()) sec.footer = makeTitleView(footerTitle, false);
        }
        std::optional<double> hh = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
        std::optional<double> fh = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
        // A delegate height wins. Without one, a section with a view gets the table default, and
        // one without a view gets 10 in grouped style and 0 in plain. For example, a grouped
        // section with no title gets a 10-point gap.
        sec.headerHeight = hh ? *hh : (sec.header ? headerHeight_ : (grouped ? 10 : 0));
        sec.footerHeight = fh ? *fh : (sec.footer ? footerHeight_ : (grouped ? 10 : 0));
        y += sec.headerHeight;
        sec.rowY.reserve(rows);
        sec.rowHeight.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            std::optional<double> h = d ? d->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            // Negative row heights become 0; such rows take no space and tile gives them no cell.
            double height = h ? std::max(0.0, *h) : rowHeight_;
            sec.rowY.push_back(y);
            sec.rowHeight.push_back(height);
            y += height;
        }
        y += sec.footerHeight;
        sections_.push_back(std::move(sec));
    }
    // What was not taken over above goes (the caller takes it out of the table).
    std::vector<std::shared_ptr<View>> dropped;
    // Views handed over above were emptied by the move and are skipped; only old views still in
    // this table are returned.
    for (auto& old : before)
        for (auto* v : {&old.header, &old.footer})
            if (*v && (*v)->superview() == this) dropped.push_back(std::move(*v));
    // The table footer follows the last section and adds to the content height; the header is
    // pinned at y 0. Both keep their own height and take the table's width.
    if (tableFooter_) {
        Rect f = tableFooter_->frame();
        tableFooter_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (tableHeader_) {
        Rect f = tableHeader_->frame();
        tableHeader_->setFrame({0, 0, bounds().width(), f.height()});
    }
    setContentSize({bounds().width(), y});
    return dropped;
}

// Stops any animation on the cell and takes it out of the table. Only a cell with a reuse
// identifier goes to the pool; any other cell is let go.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    stopAnimating(cell.get());
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Hands back the most recently pooled cell of that identifier after prepareForReuse. It returns
// null when none is waiting, so the data source then makes a new cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Row animation and the delete button both refer to index paths that may stop existing, so both
// are ended first. Every visible cell goes back to the pool, so tile asks the data source for
// every row in view again.
void TableView::reloadData() {
    finishRowAnimation();
    hideDeleteConfirmation();
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_.clear();
    for (auto& view : computeGeometry()) view->removeFromSuperview();
    loaded_ = true;
    placeRows();
    reloadSectionIndex();
    placeAccessories();
}

void TableView::placeRows() {
    // A selection past the new section or row counts is dropped.
    if (selected_ && (selected_->section >= numberOfSections() ||
                      selected_->row >= numberOfRowsInSection(selected_->section)))
        selected_.reset();
    // A reload keeps the offset when it can.
    Point o = contentOffset();
    Point c = clamp(o);
    // Only an offset past the new maximum is pulled back, as when the content shrank; an offset
    // below the minimum, as during a pull, stays. ScrollView's own setter is used so that tile
    // runs once, on the next line.
    if (c.y < o.y) ScrollView::setContentOffset({o.x, c.y});
    tile();
}

namespace {
// Where row `row` of a section stands once `removed` rows (sorted) went: nothing for a removed one.
std::optional<int> rowAfterRemoving(int row, const std::vector<int>& removed) {
    // For example, with removed {1, 3}: row 2 becomes 1, row 3 gives nothing, and row 5 becomes 3.
    auto at = std::lower_bound(removed.begin(), removed.end(), row);
    if (at != removed.end() && *at == row) return std::nullopt;
    return row - int(at - removed.begin());
}
// Where row `row` of a section stands once rows came in at `added` (sorted, the new places).
int rowAfterAdding(int row, const std::vector<int>& added) {
    // The places must ascend: each place at or before the row pushes it down one, and the grown
    // row then meets later places. For example, with added {0, 2}, row 1 becomes 3.
    for (int place : added)
        if (place <= row) ++row;
    return row;
}
// The rows of `paths` by section, sorted, each once.
std::map<int, std::vector<int>> rowsBySection(const std::vector<IndexPath>& paths) {
    std::map<int, std::vector<int>> out;
    for (const auto& p : paths) out[p.section].push_back(p.row);
    for (auto& [section, rows] : out) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return out;
}
}  // namespace

// The paths name rows before the change. nowAt maps each other old row to its new index in the
// same section; no row comes in.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    const auto removed = rowsBySection(paths);
    auto rowsOf = [&removed](int section) -> const std::vector<int>* {
        auto it = removed.find(section);
        return it == removed.end() ? nullptr : &it->second;
    };
    changeRows([&](IndexPath p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); },
               [](IndexPath) { return false; },
               [&](IndexPath p) -> std::optional<IndexPath> {
                   const auto* rows = rowsOf(p.section);
                   if (!rows) return p;
                   if (auto row = rowAfterRemoving(p.row, *rows)) return IndexPath{p.section, *row};
                   return std::nullopt;
               },
               animation);
}

// The paths name rows after the change; each old row moves down once for every new place at or
// before it, and no row goes.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    const auto added = rowsBySection(paths);
    changeRows([](IndexPath) { return false; },
               [&](IndexPath p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); },
               [&](IndexPath p) -> std::optional<IndexPath> {
                   auto it = added.find(p.section);
                   return it == added.end() ? p : IndexPath{p.section, rowAfterAdding(p.row, it->second)};
               },
               animation);
}

// Shared by insert and delete; without loaded data or animation it is a plain reload. The cells of
// going rows leave visible_ before reloadData, so they are not pooled and stay in the table to
// animate out.
void TableView::changeRows(const std::function<bool(IndexPath)>& goes,
                           const std::function<bool(IndexPath)>& comes,
                           const std::function<std::optional<IndexPath>(IndexPath)>& nowAt,
                           TableViewRowAnimation animation) {
    if (!loaded_ || !animates(animation)) return reloadData();
    finishRowAnimation();
    hideDeleteConfirmation();
    Before before = remember();
    std::vector<std::shared_ptr<View>> leaving;
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (goes(it->first)) {
            leaving.push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    reloadData();
    // The rows must add up as the change says; when they do not, the new rows simply stand there.
    bool adds = before.sections.size() == sections_.size();
    for (std::size_t s = 0; adds && s < sections_.size(); ++s) {
        int stay = 0, came = 0;
        for (int r = 0; r < int(before.sections[s].rowY.size()); ++r)
            if (!goes({int(s), r}) && nowAt({int(s), r})) ++stay;
        for (int r = 0; r < int(sections_[s].rowY.size()); ++r)
            if (comes({int(s), r})) ++came;
        adds = stay + came == int(sections_[s].rowY.size());
    }
    // On a mismatch the kept cells are pooled, and the reloaded rows stand without animation.
    if (!adds) {
        for (auto& view : leaving) enqueue(std::static_pointer_cast<TableViewCell>(view));
        return;
    }
    // Going cells animate out, rows for which comes is true animate in, no section counts as new,
    // and every other old row moves to nowAt.
    startRowAnimation(
        animation, before, std::move(leaving), comes, [](int) { return false; },
        [&](IndexPath p) { return goes(p) ? std::nullopt : nowAt(p); });
}

// Every section keeps its header and footer views; only the named rows get new cells.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    reloadSome([&](IndexPath path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); },
               [](int) { return true; }, animation);
}

// Named sections get new section views and new cells for all their rows; the other sections keep
// their views.
void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    auto named = [&](int section) {
        return std::find(sections.begin(), sections.end(), section) != sections.end();
    };
    reloadSome([&](IndexPath path) { return named(path.section); },
               [&](int section) { return !named(section); }, animation);
}

// Unlike reloadData, it recomputes geometry but replaces only the cells of asked rows, so other
// visible cells keep their views. A table not yet loaded gets a full reload.
void TableView::reloadSome(const std::function<bool(IndexPath)>& reloaded,
                           const std::function<bool(int section)>& keepsViews,
                           TableViewRowAnimation animation) {
    if (!loaded_) return reloadData();
    finishRowAnimation();
    const bool animated = animates(animation);
    Before before = remember();
    // Heights may have changed with the rows: the rows below move.
    std::vector<std::shared_ptr<View>> leaving = computeGeometry(keepsViews);
    // A section counted anew is asked for again whole: the cells it has may show rows that moved.
    auto whole = [&](int s) {
        // When the section count changed, every section is asked for whole.
        return before.sections.size() != sections_.size() || s >= int(sections_.size()) ||
               before.sections[s].rowY.size() != sections_[s].rowY.size();
    };
    auto asked = [&](IndexPath path) { return reloaded(path) || whole(path.section); };
    // The delete button's cell is about to be replaced, so the button is put away.
    if (swiped_ && asked(*swiped_)) hideDeleteConfirmation();
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (asked(it->first)) {
            // With animation, replaced cells stay to animate out; without it, they are pooled now,
            // and dropped section views leave below.
            if (animated)
                leaving.push_back(it->second);
            else
                enqueue(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    if (!animated) {
        for (auto& view : leaving) view->removeFromSuperview();
        leaving.clear();
    }
    // tile now asks the data source for every path that was taken out of visible_.
    placeRows();
    // The rows and the section views stack as after a full reload, whichever rows were asked again.
    for (auto& [path, cell] : visible_) sendSubviewToBack(cell.get());
    for (auto& section : sections_)
        for (View* v : {section.header.get(), section.footer.get()})
            if (v && v->superview() == this) bringSubviewToFront(v);
    if (animated) {
        auto sectionCame = [&](int s) { return whole(s) || !keepsViews(s); };
        // Asked rows come in, and sections asked whole or not keeping views count as new; every
        // other row stays at its own path.
        startRowAnimation(animation, before, std::move(leaving), asked, sectionCame,
                          [&](IndexPath p) -> std::optional<IndexPath> {
                              if (asked(p)) return std::nullopt;
                              return p;
                          });
    }
    placeAccessories();
}

// Brings visible_ to the cells of rows that now overlap the bounds. Section views are added or
// removed as they cross the visible area. Rows in view keep their cell from visible_ or get one
// from the data source, and leftover cells are pooled.
void TableView::tile() {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    Rect visibleRect = bounds();
    double width = visibleRect.width();
    double top = visibleRect.minY(), bottom = visibleRect.maxY();

    std::map<IndexPath, std::shared_ptr<TableViewCell>> now;
    for (int s = 0; s < numberOfSections(); ++s) {
        Section& sec = sections_[s];
        auto place = [&](const std::shared_ptr<View>& v, double y, double h) {
            if (!v) return;
            bool shown = h > 0 && y < bottom && y + h > top;
            if (!shown) {
                // A view for which isLeaving is true stays in the table even out of view.
                if (v->superview() == this && !isLeaving(v.get())) v->removeFromSuperview();
                return;
            }
            if (v->superview() != this) addSubview(v);
            v->setFrame({0, y, width, h});
        };
        place(sec.header, headerTop(sec), sec.headerHeight);
        const double footerY = sec.footerTop();
        place(sec.footer, footerY, sec.footerHeight);
        if (sec.rowY.empty()) continue;
        // A section whose rows end above the visible top or begin below its bottom is skipped
        // without a search.
        if (footerY <= top || sec.rowY.front() >= bottom) continue;
        // First row whose bottom is below the top edge.
        auto first = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), top) - sec.rowY.begin();
        // upper_bound finds the first row starting below the top, and the row before it may still
        // reach into view. For example, with rows at 0, 44 and 88 and a top of 50, the search
        // lands on row 2 and steps back to row 1.
        if (first > 0) --first;
        for (auto r = first; r < static_cast<long>(sec.rowY.size()) && sec.rowY[r] < bottom; ++r) {
            double y = sec.rowY[r], h = sec.rowHeight[r];
            // Rows ending at or above the top, and rows 0 high, get no cell.
            if (y + h <= top || h <= 0) continue;
            IndexPath path{s, static_cast<int>(r)};
            std::shared_ptr<TableViewCell> cell;
            if (auto it = visible_.find(path); it != visible_.end()) {
                cell = it->second;
                visible_.erase(it);
            } else if (ds) {
                cell = ds->cellForRowAtIndexPath(*this, path);
                // A row whose cell the data source does not give is skipped and stays empty.
                if (!cell) continue;
                cell->setShowsSeparator(separatorStyle_ == TableViewSeparatorStyle::SingleLine);
                cell->setSeparatorColor(separatorColor_);
                cell->setSelected(selected_ == path);
                // New cells go to the back, below the section views, and take the table's
                // separator and selection settings before willDisplayCell.
                insertSubview(cell, 0);
                cell->setFrame({0, y, width, h});
                if (d) d->willDisplayCell(*this, *cell, path);
            }
            if (!cell) continue;
            cell->setFrame({0, y, width, h});
            now[path] = cell;
        }
    }
    // Any cell still in visible_ was not in view this pass and goes to the pool.
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_ = std::move(now);
    placeAccessories();
}

void TableView::setContentOffset(Point offset, bool animated) {
    ScrollView::setContentOffset(offset, animated);
    // The rows in view follow the offset at once, so what a scroll shows can be read right away.
    if (loaded_) tile();
}

// The first layout loads all data; later ones only retile for the current bounds.
void TableView::layoutSubviews() {
    if (!loaded_)
        reloadData();
    else
        tile();
}

// Only a row in view has a cell here; a row out of view gives null.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [path, cell] : visible_) out.push_back(path);
    return out;
}

// A cell found nowhere in visible_, such as a pooled one, gives nothing.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [path, c] : visible_)
        if (c.get() == cell) return path;
    return std::nullopt;
}

// Binary-searches each section's row tops for the last row starting at or above p.y. For example,
// rows at 0 and 44, each 44 high, and p.y 60 give row 1. Headers, footers, points in no row and
// points outside the table's width give nothing.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        if (sec.rowY.empty()) continue;
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), p.y);
        if (it == sec.rowY.begin()) continue;
        auto r = (it - sec.rowY.begin()) - 1;
        if (p.y < sec.rowY[r] + sec.rowHeight[r] && p.x >= 0 && p.x < bounds().width())
            return IndexPath{s, int(r)};
    }
    return std::nullopt;
}

// A path out of range gives an empty rect.
Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 ||
        p.row >= numberOfRowsInSection(p.section))
        return {};
    const Section& sec = sections_[p.section];
    return {0, sec.rowY[p.row], bounds().width(), sec.rowHeight[p.row]};
}

Rect TableView::rectForHeaderInSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].y, bounds().width(), sections_[s].headerHeight};
}

Rect TableView::rectForFooterInSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    const Section& sec = sections_[s];
    // The footer sits at the end of the section, its own height above the section's bottom.
    return {0, sec.y + sec.height() - sec.footerHeight, bounds().width(), sec.footerHeight};
}

Rect TableView::rectForSection(int s) const {
    if (s < 0 || s >= numberOfSections()) return {};
    return {0, sections_[s].y, bounds().width(), sections_[s].height()};
}

// The old selected cell, if in view, is unhighlighted first, and a null path clears the selection.
// Cells not in view take their state from selected_ when tile creates them.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                                     TableViewScrollPosition position) {
    if (selected_)
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
    selected_ = path;
    if (!path) return;
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool animated) {
    if (selected_ != path) return;
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
    selected_.reset();
}

// With None the view scrolls only as far as needed to show the row. Top, Middle and Bottom put the
// row's top, centre or bottom at the same place in the view, clamped to the range. For example,
// Middle with a row midY of 500 in a 600-high view gives 200.
void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated) {
    Rect r = rectForRowAtIndexPath(path);
    Rect b = bounds();
    Point o = contentOffset();
    switch (position) {
        case TableViewScrollPosition::Top:
            o.y = r.y();
            break;
        case TableViewScrollPosition::Middle:
            o.y = r.midY() - b.height() / 2;
            break;
        case TableViewScrollPosition::Bottom:
            o.y = r.maxY() - b.height();
            break;
        case TableViewScrollPosition::None:
            scrollRectToVisible(r, animated);
            tile();
            return;
    }
    setContentOffset(clamp(o), animated);
    tile();
}

// Counts the cells the table holds: the ones in view plus the pooled ones. Cells without a reuse
// identifier are counted only while in view.
std::size_t TableView::cellsCreated() const {
    std::size_t n = visible_.size();
    for (auto& [id, cells] : pool_) n += cells.size();
    return n;
}

// --- Swipe-to-delete -----------------------------------------------------------------------

bool TableView::showDeleteConfirmation(IndexPath path) {
    auto ds = dataSource_.lock();
    auto cell = cellForRowAtIndexPath(path);
    if (!ds || !cell || !ds->canEditRowAtIndexPath(*this, path)) return false;
    hideDeleteConfirmation();
    auto d = delegate_.lock();
    // Without a delegate the title is a fixed default.
    std::string title = d ? d->titleForDeleteConfirmationButton(*this, path) : "删除";
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    button->setBackgroundColor(Color::rgb(255, 59, 48));
    // The button fits its title plus 30 points, with a floor of 74, and takes the cell's height.
    // For example, a title 40.2 wide rounds up to 41, giving 71, so the width is 74.
    double width = std::max(74.0, std::ceil(button->titleLabel()->sizeThatFits({}).width) + 30);
    button->setFrame({0, 0, width, cell->frame().height()});
    std::weak_ptr<View> weakSelf = weak_from_this();
    button->addAction(ControlEvent::TouchUpInside, [weakSelf, path] {
        if (auto self = std::static_pointer_cast<TableView>(weakSelf.lock())) self->commitDelete(path);
    });
    cell->setDeleteConfirmation(button);
    cell->layoutIfNeeded();
    swiped_ = path;
    return true;
}

// Removes the button from the swiped row's cell when that cell is in view, and forgets the swiped
// row either way.
void TableView::hideDeleteConfirmation() {
    if (!swiped_) return;
    if (auto cell = cellForRowAtIndexPath(*swiped_)) cell->setDeleteConfirmation(nullptr);
    swiped_.reset();
}

// The edit check runs again at tap time; the deletion itself is left to the data source's
// commitEditingStyle.
void TableView::commitDelete(IndexPath path) {
    hideDeleteConfirmation();
    auto ds = dataSource_.lock();
    if (ds && ds->canEditRowAtIndexPath(*this, path))
        ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
}

// --- Touches -------------------------------------------------------------------------------

bool TableView::sectionViewAt(Point point) const {
    for (const auto& section : sections_)
        for (const View* v : {section.header.get(), section.footer.get()})
            if (v && v->superview() == this && !v->isHidden() && v->frame().contains(point)) return true;
    return false;
}

std::optional<IndexPath> TableView::rowUnder(const Touch& touch) const {
    // A header or footer is not a row, whether or not it takes touches itself: a plain table's
    // header stays over the rows passing beneath it, and the finger lands on what it sees.
    const Point point = touch.location(this);
    if (sectionViewAt(point)) return std::nullopt;
    // The row the finger came down on as it is seen: while rows slide into place, the cell the touch
    // landed in, wherever its row ends up.
    for (const View* v = touch.view.lock().get(); v && v != this; v = v->superview())
        if (v->superview() == this)
            if (auto path = indexPathForCell(dynamic_cast<const TableViewCell*>(v))) return path;
    // Without a cell from the touch, the row comes from the point's position.
    return indexPathForRowAtPoint(point);
}

void TableView::touchesBegan(const Touches& touches) {
    ScrollView::touchesBegan(touches);
    if (touches.empty()) return;
    // The start point and start offset feed the swipe test and dragAccessories for the whole
    // touch.
    touchStart_ = touches.front().windowLocation;
    dragStartOffset_ = contentOffset();
    swipeHandled_ = false;
    touched_ = rowUnder(touches.front());
    // A row whose cell takes no touches is not for choosing, as on the phone: it neither lights up
    // nor stays selected (grey) after the tap.
    if (touched_)
        if (auto cell = cellForRowAtIndexPath(*touched_); cell && !cell->isUserInteractionEnabled())
            touched_.reset();
    if (swiped_) {
        // A touch anywhere else only puts the delete button away.
        hideDeleteConfirmation();
        // Setting swipeHandled_ keeps the rest of this touch from scrolling, swiping or selecting.
        swipeHandled_ = true;
        return;
    }
    // The row lights up only when selection is allowed and its cell is in view.
    if (touched_ && allowsSelection_)
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(true);
}

void TableView::touchesMoved(const Touches& touches) {
    if (touches.empty()) return;
    Point p = touches.front().windowLocation;
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    // A mostly leftward move opens the delete button once per touch. For example, dx -40 with dy
    // 10 passes, since 40 is over 30 and over 20; later moves return early.
    if (!swipeHandled_ && touched_ && dx < -kSwipeDistance && std::fabs(dx) > 2 * std::fabs(dy)) {
        swipeHandled_ = true;
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
        showDeleteConfirmation(*touched_);
        return;
    }
    if (swipeHandled_) return;
    ScrollView::touchesMoved(touches);
    // The refresh accessories follow the drag after the scroll view has handled the move.
    dragAccessories(p);
    // Once the touch counts as moved, it is a scroll, so the row loses its highlight.
    if (moved_ && touched_)
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
}

void TableView::touchesEnded(const Touches& touches) {
    // Both flags are read before the scroll view handles the end, so they describe this touch.
    bool tap = !moved_ && !swipeHandled_;
    bool dragged = isDragging();
    ScrollView::touchesEnded(touches);
    if (dragged) releaseAccessories();
    auto path = touched_;
    touched_.reset();
    if (!path) return;
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setHighlighted(false);
    if (!tap || !allowsSelection_) return;
    auto d = delegate_.lock();
    // A different selected row is deselected first and the delegate told. Tapping the selected row
    // again selects it and calls didSelect again, with no deselect.
    if (selected_ && *selected_ != *path) {
        auto old = *selected_;
        deselectRowAtIndexPath(old);
        if (d) d->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(*path);
    if (d) d->didSelectRowAtIndexPath(*this, *path);
}

// Ends the touch like touchesEnded, including the accessory release, but never selects.
void TableView::touchesCancelled(const Touches& touches) {
    bool dragged = isDragging();
    ScrollView::touchesCancelled(touches);
    if (dragged) releaseAccessories();
    if (touched_)
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
    touched_.reset();
}

// Cells in view change now; tile applies the colour to each new cell it creates.
void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    for (auto& [path, cell] : visible_) cell->setSeparatorColor(color);
}

}  // namespace kit
