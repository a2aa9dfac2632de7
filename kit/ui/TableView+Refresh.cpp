// The table's pull-down refresh header, pull-up load-more footer and section index.
#include <algorithm>

#include "kit/ui/TableIndexView.h"
#include "kit/ui/TableView.h"

namespace kit {

// Replaces any header added before: the old view leaves the table first, so it does not stay among
// the subviews. Clipping is turned on because the header sits above the content at a negative y
// and must show only while it is pulled into view.
void TableView::addHeaderWithAction(std::function<void()> action) {
    if (refreshHeader_) refreshHeader_->removeFromSuperview();
    refreshHeader_ = std::make_shared<RefreshView>(RefreshKind::Header);
    refreshHeader_->setAction(std::move(action));
    addSubview(refreshHeader_);
    setClipsToBounds(true);
    placeAccessories();
}

// Works like the header, but placeAccessories puts the footer below the last row or at the bottom
// of the visible area, whichever is lower.
void TableView::addFooterWithAction(std::function<void()> action) {
    if (refreshFooter_) refreshFooter_->removeFromSuperview();
    refreshFooter_ = std::make_shared<RefreshView>(RefreshKind::Footer);
    refreshFooter_->setAction(std::move(action));
    addSubview(refreshFooter_);
    setClipsToBounds(true);
    placeAccessories();
}

// Does nothing when no header was added; beginRefreshing also ignores a header that is already
// refreshing.
void TableView::headerBeginRefreshing() {
    if (refreshHeader_) beginRefreshing(*refreshHeader_);
}

void TableView::footerBeginRefreshing() {
    if (refreshFooter_) beginRefreshing(*refreshFooter_);
}

void TableView::headerEndRefreshing() {
    if (refreshHeader_) endRefreshing(*refreshHeader_);
}

void TableView::footerEndRefreshing() {
    if (refreshFooter_) endRefreshing(*refreshFooter_);
}

// The state is set first, so a second call returns at once. The inset then grows by kHeight on the
// accessory's side, which keeps it in view after the finger lifts. The offset moves to show it,
// and the action runs last.
void TableView::beginRefreshing(RefreshView& view) {
    if (view.isRefreshing()) return;
    view.setState(RefreshState::Refreshing);
    EdgeInsets inset = contentInset();
    Point o = contentOffset();
    if (view.kind() == RefreshKind::Header) {
        inset.top += RefreshView::kHeight;
        setContentInset(inset);
        // With the top inset grown by kHeight, the minimum offset now shows the whole header.
        o.y = minimumContentOffset().y;
    } else {
        inset.bottom += RefreshView::kHeight;
        setContentInset(inset);
        // The footer frame depends on the grown bottom inset, so it is placed before its maxY is
        // read.
        placeAccessories();
        // Scrolls so the footer's bottom meets the view's bottom, but never past the minimum
        // offset. For example, a footer maxY of 900 in a 600-high view gives 300; with short
        // content the minimum wins.
        o.y = std::max(minimumContentOffset().y, view.frame().maxY() - bounds().height());
    }
    setContentOffset(o);
    placeAccessories();
    // The action may end the refresh at once or replace this table's accessories.
    auto action = view.action();
    if (action) action();
}

// Undoes beginRefreshing. It returns unless the view is refreshing, so the inset never loses
// kHeight twice, and it takes kHeight from the same side that gained it.
void TableView::endRefreshing(RefreshView& view) {
    if (!view.isRefreshing()) return;
    view.setState(RefreshState::Normal);
    EdgeInsets inset = contentInset();
    if (view.kind() == RefreshKind::Header)
        inset.top -= RefreshView::kHeight;
    else
        inset.bottom -= RefreshView::kHeight;
    setContentInset(inset);
    // While a finger is down the drag owns the offset. Otherwise an offset left outside the
    // smaller range is pulled back, and only when the clamp changed it.
    if (!isDragging()) {
        Point o = contentOffset();
        Point c = clamp(o);
        if (!(c == o)) setContentOffset(c);
    }
    // A plain table's pinned header moves with the inset, even where the offset stays.
    tile();
}

// Called after inset, offset and row changes. It puts back a header or footer that is no longer a
// subview of the table.
void TableView::placeAccessories() {
    Rect b = bounds();
    if (refreshHeader_) {
        if (refreshHeader_->superview() != this) addSubview(refreshHeader_);
        // The header ends at the content origin, so it is seen only while the content is pulled
        // down past its top.
        refreshHeader_->setFrame({0, -RefreshView::kHeight, b.width(), RefreshView::kHeight});
    }
    if (refreshFooter_) {
        if (refreshFooter_->superview() != this) addSubview(refreshFooter_);
        EdgeInsets inset = contentInset();
        // The refreshing footer's own kHeight is left out of the bottom inset, so refreshing does
        // not move it. For example, with content 200 high, a 600-high view and no other insets, y
        // is 600 before and during the refresh.
        double bottom = inset.bottom - (refreshFooter_->isRefreshing() ? RefreshView::kHeight : 0);
        double y = std::max(contentSize().height, b.height() - inset.top - bottom);
        refreshFooter_->setFrame({0, y, b.width(), RefreshView::kHeight});
    }
    if (indexView_) {
        double w = indexView_->preferredWidth();
        indexView_->setFrame({b.maxX() - w, b.minY(), w, b.height()});
        indexView_->setBackgroundColor(indexBackground_);
        // The index is brought to the front on each pass, so cells and section views added later
        // do not cover it.
        bringSubviewToFront(indexView_.get());
    }
}

// Rebuilds the index from the data source's titles. With no data source or no titles, the index
// view is removed and released.
void TableView::reloadSectionIndex() {
    auto ds = dataSource_.lock();
    auto titles = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    if (titles.empty()) {
        if (indexView_) indexView_->removeFromSuperview();
        indexView_.reset();
        return;
    }
    if (!indexView_) {
        indexView_ = std::make_shared<TableIndexView>();
        indexView_->setTextColor(indexColor_);
        // The callback holds only a weak reference, so the index view does not keep the table
        // alive, and a selection after the table is gone does nothing.
        std::weak_ptr<View> weakSelf = weak_from_this();
        indexView_->setOnSelect([weakSelf](int index, const std::string&) {
            if (auto self = std::static_pointer_cast<TableView>(weakSelf.lock())) self->selectSectionIndex(index);
        });
        addSubview(indexView_);
    }
    // Titles are only set when they differ, so a reload with the same titles leaves the index view
    // as it is.
    if (indexView_->titles() != titles) indexView_->setTitles(std::move(titles));
}

// The colour is stored so that an index view created later by reloadSectionIndex picks it up.
void TableView::setSectionIndexColor(Color c) {
    indexColor_ = c;
    if (indexView_) indexView_->setTextColor(c);
}

// The stored background is also applied again by placeAccessories on every pass.
void TableView::setSectionIndexBackgroundColor(Color c) {
    indexBackground_ = c;
    if (indexView_) indexView_->setBackgroundColor(c);
}

// Both the title index and the section the data source returns are range-checked; either one out
// of range does nothing. The section's top becomes the offset, clamped, with x kept.
void TableView::selectSectionIndex(int index) {
    auto ds = dataSource_.lock();
    if (!ds || !indexView_ || index < 0 || index >= static_cast<int>(indexView_->titles().size())) return;
    int section = ds->sectionForSectionIndexTitle(*this, indexView_->titles()[index], index);
    if (section < 0 || section >= numberOfSections()) return;
    Point o = contentOffset();
    setContentOffset(clamp({o.x, rectForSection(section).y()}));
}

// Called as a touch moves. The offset the finger asks for is computed from where the drag started;
// past either end the table follows the finger beyond its range.
void TableView::dragAccessories(Point windowLocation) {
    if (!moved_ || (!refreshHeader_ && !refreshFooter_)) return;
    // For example, a drag that started at offset 0 with the finger 80 points lower gives -80,
    // which is 80 past a minimum of 0.
    double wanted = dragStartOffset_.y - (windowLocation.y - touchStart_.y);
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point o = contentOffset();
    if (refreshHeader_ && wanted < lo.y) {
        setContentOffset({o.x, wanted});
        // A refreshing accessory keeps its state. An idle one becomes Pulling once pulled at least
        // kTriggerDistance past the end, and Normal below that.
        if (!refreshHeader_->isRefreshing())
            refreshHeader_->setState(lo.y - wanted >= RefreshView::kTriggerDistance ? RefreshState::Pulling
                                                                                     : RefreshState::Normal);
        return;
    }
    if (refreshFooter_ && wanted > hi.y) {
        setContentOffset({o.x, wanted});
        if (!refreshFooter_->isRefreshing())
            refreshFooter_->setState(wanted - hi.y >= RefreshView::kTriggerDistance ? RefreshState::Pulling
                                                                                    : RefreshState::Normal);
        return;
    }
    // Back inside the range, a Pulling accessory falls back to Normal, so a release there starts
    // nothing.
    for (auto* view : {refreshHeader_.get(), refreshFooter_.get()})
        if (view && view->state() == RefreshState::Pulling) view->setState(RefreshState::Normal);
}

// Called when a drag ends. A Pulling header, checked before the footer, or a Pulling footer starts
// refreshing and true is returned.
bool TableView::releaseAccessories() {
    if (refreshHeader_ && refreshHeader_->state() == RefreshState::Pulling) {
        beginRefreshing(*refreshHeader_);
        return true;
    }
    if (refreshFooter_ && refreshFooter_->state() == RefreshState::Pulling) {
        beginRefreshing(*refreshFooter_);
        return true;
    }
    // A pull that was not far enough springs back.
    Point o = contentOffset();
    Point c = clamp(o);
    if (!(c == o)) setContentOffset(c);
    return false;
}

}  // namespace kit
