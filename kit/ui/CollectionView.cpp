/*
 * Implements a scrolling grid laid out in flowing lines, with cell reuse. computeLayout asks the
 * data source and delegate for counts and sizes, with delegate answers overriding the layout's
 * defaults, and stores each section's header, item and footer frames. tile then shows only the
 * elements that intersect the bounds: it keeps those already shown, asks the data source for new
 * ones and returns the rest to pools keyed by reuse identifier, which the dequeue methods draw
 * from. layoutSubviews reloads on first load or after a width change and otherwise only re-tiles;
 * scrolling re-tiles too. A touch that ends without moving over an item selects it and tells the
 * delegate.
 */
#include "kit/ui/CollectionView.h"

#include <algorithm>

#include "kit/foundation/Log.h"

namespace kit {

CollectionViewCell::CollectionViewCell() {
    contentView_ = std::make_shared<View>();
}

void CollectionViewCell::prepareForReuse() {
    // Only these flags are cleared; anything else on the cell is left as it was.
    selected_ = highlighted_ = false;
}

void CollectionViewCell::layoutSubviews() {
    // The content view joins the cell on first layout, at the bottom of the subview order.
    if (contentView_->superview() != this) insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
}

CollectionView::CollectionView(Rect frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), layout_(layout) {}

void CollectionView::setLayout(CollectionViewFlowLayout layout) {
    layout_ = layout;
    // Before the first load there is nothing to redo; the next layoutSubviews computes the layout.
    if (loaded_) reloadData();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    // Clearing loaded_ makes the next layoutSubviews reload rather than only re-tile.
    loaded_ = false;
    setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    delegate_ = d;
    // The same object also receives the scroll view's callbacks.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    loaded_ = false;
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(
    const std::string& kind, const std::string& identifier,
    std::function<std::shared_ptr<CollectionReusableView>()> factory) {
    // Views are keyed "kind/identifier"; the same string becomes their reuse identifier and so
    // their pool key.
    viewFactories_[kind + "/" + identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier,
                                                                        IndexPath) {
    // The pool key "cell/" plus the identifier matches the reuse identifier stamped below, so
    // cells given back by tile and reloadData land in this pool again. The index path is not used.
    auto& pool = pool_["cell/" + identifier];
    if (!pool.empty()) {
        auto cell = std::static_pointer_cast<CollectionViewCell>(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = cellFactories_.find(identifier);
    // An unregistered identifier is logged and gives null; tile then leaves that item out.
    if (it == cellFactories_.end() || !it->second) {
        Log::write("CollectionView: no cell registered for \"" + identifier + "\"");
        return nullptr;
    }
    auto cell = it->second();
    // The pool key is stamped on the cell so reloadData and tile can return it to this pool.
    if (cell) cell->reuseIdentifier_ = "cell/" + identifier;
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& identifier, IndexPath) {
    std::string key = kind + "/" + identifier;
    auto& pool = pool_[key];
    if (!pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto it = viewFactories_.find(key);
    if (it == viewFactories_.end() || !it->second) {
        Log::write("CollectionView: no view registered for \"" + key + "\"");
        return nullptr;
    }
    auto view = it->second();
    if (view) view->reuseIdentifier_ = key;
    return view;
}

int CollectionView::numberOfItemsInSection(int section) const {
    // Counts come from the last layout, not from the data source.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].items.size());
}

// Walks the sections top to bottom, adding to y in order: the header, the top inset, each line of
// items, the bottom inset and the footer. The final y becomes the content height.
void CollectionView::computeLayout() {
    sections_.clear();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    double width = bounds().width();
    laidOutWidth_ = width;
    double y = 0;
    // A negative count is treated as zero; with no data source there are no sections and the
    // content height is 0.
    int count = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section sec;
        // A present optional answer from the delegate wins; otherwise the layout's default is
        // used.
        auto opt = [](auto value, auto fallback) { return value ? *value : fallback; };
        EdgeInsets inset = opt(d ? d->insetForSectionAtIndex(*this, s) : std::nullopt, layout_.sectionInset);
        double lineSpacing = opt(d ? d->minimumLineSpacingForSectionAtIndex(*this, s) : std::nullopt,
                                 layout_.minimumLineSpacing);
        double itemSpacing = opt(d ? d->minimumInteritemSpacingForSectionAtIndex(*this, s) : std::nullopt,
                                 layout_.minimumInteritemSpacing);
        Size header =
            opt(d ? d->referenceSizeForHeaderInSection(*this, s) : std::nullopt, layout_.headerReferenceSize);
        Size footer =
            opt(d ? d->referenceSizeForFooterInSection(*this, s) : std::nullopt, layout_.footerReferenceSize);
        // Headers and footers span the full width whatever the insets are.
        sec.header = {0, y, width, header.height};
        y += header.height + inset.top;
        // ds is non-null here, since without it count is 0 and the loop never runs.
        int items = std::max(0, ds->numberOfItemsInSection(*this, s));
        std::vector<Size> sizes;
        for (int i = 0; i < items; ++i)
            sizes.push_back(
                opt(d ? d->sizeForItemAtIndexPath(*this, {s, i}) : std::nullopt, layout_.itemSize));
        double available = width - inset.left - inset.right;
        sec.items.resize(items);
        int i = 0;
        bool firstLine = true;
        // Take 300 available, items 100 wide and spacing 10: 100+10+100 = 210 fits, but adding
        // another makes 320, so a line holds two. The gap is then (300−200)/1 = 100, which pushes
        // the second item to the right edge. A lone item is centred instead. The 1e-9 tolerance
        // lets an exactly fitting item join the line despite rounding.
        while (i < items) {
            // Fill a line: at least one item, then as many as fit with the minimum spacing.
            int start = i;
            double used = sizes[i].width;
            ++i;
            while (i < items && used + itemSpacing + sizes[i].width <= available + 1e-9) {
                used += itemSpacing + sizes[i].width;
                ++i;
            }
            int n = i - start;
            double lineHeight = 0, widths = 0;
            for (int k = start; k < i; ++k) {
                lineHeight = std::max(lineHeight, sizes[k].height);
                widths += sizes[k].width;
            }
            // Line spacing goes only between lines, not above the first.
            if (!firstLine) y += lineSpacing;
            firstLine = false;
            double gap = n > 1 ? (available - widths) / (n - 1) : 0;
            double x = inset.left + (n == 1 ? (available - widths) / 2 : 0);
            for (int k = start; k < i; ++k) {
                // Items shorter than the line are centred vertically in it.
                sec.items[k] = {x, y + (lineHeight - sizes[k].height) / 2, sizes[k].width, sizes[k].height};
                x += sizes[k].width + gap;
            }
            y += lineHeight;
        }
        y += inset.bottom;
        sec.footer = {0, y, width, footer.height};
        y += footer.height;
        sections_.push_back(std::move(sec));
    }
    // The content is as wide as the bounds.
    setContentSize({width, y});
}

void CollectionView::reloadData() {
    // Every shown cell and supplementary view goes back to its pool before the layout is
    // recomputed.
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    for (auto& [key, view] : supplementary_) {
        view->removeFromSuperview();
        pool_[view->reuseIdentifier()].push_back(view);
    }
    supplementary_.clear();
    computeLayout();
    loaded_ = true;
    // When the new content is shorter, the offset is pulled up to the clamped value; it is never
    // moved down here, and a clamped x alone is not applied. The base class setter is used because
    // tile runs just after.
    Point o = contentOffset(), c = clamp(o);
    if (c.y < o.y) ScrollView::setContentOffset({o.x, c.y});
    tile();
}

void CollectionView::tile() {
    auto ds = dataSource_.lock();
    Rect visibleRect = bounds();
    // Elements still on screen are moved out of visible_ and supplementary_ into these maps, so
    // whatever remains there afterwards has gone off screen.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> now;
    std::map<std::pair<std::string, int>, std::shared_ptr<CollectionReusableView>> nowViews;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        for (const char* kind : {kCollectionElementKindSectionHeader, kCollectionElementKindSectionFooter}) {
            Rect r = std::string(kind) == kCollectionElementKindSectionHeader ? sec.header : sec.footer;
            // A header or footer of zero height is never requested.
            if (r.height() <= 0 || !r.intersects(visibleRect)) continue;
            auto key = std::make_pair(std::string(kind), s);
            std::shared_ptr<CollectionReusableView> view;
            if (auto it = supplementary_.find(key); it != supplementary_.end()) {
                view = it->second;
                supplementary_.erase(it);
            } else if (ds) {
                // Supplementary views are requested with item 0 of their section.
                view = ds->viewForSupplementaryElement(*this, kind, {s, 0});
                if (view) addSubview(view);
            }
            if (!view) continue;
            view->setFrame(r);
            nowViews[key] = view;
        }
        for (int i = 0; i < static_cast<int>(sec.items.size()); ++i) {
            const Rect& r = sec.items[i];
            if (!r.intersects(visibleRect)) continue;
            IndexPath path{s, i};
            std::shared_ptr<CollectionViewCell> cell;
            if (auto it = visible_.find(path); it != visible_.end()) {
                cell = it->second;
                visible_.erase(it);
            } else if (ds) {
                cell = ds->cellForItemAtIndexPath(*this, path);
                if (!cell) continue;
                // A new cell takes its selection from selected_; a kept cell keeps its own.
                cell->setSelected(selected_ == path);
                // Cells are inserted at the bottom, under supplementary views and anything else
                // added.
                insertSubview(cell, 0);
            }
            if (!cell) continue;
            cell->setFrame(r);
            now[path] = cell;
        }
    }
    // Cells and views not claimed above are off screen: they are removed and pooled for the
    // dequeue methods.
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    for (auto& [key, view] : supplementary_) {
        view->removeFromSuperview();
        pool_[view->reuseIdentifier()].push_back(view);
    }
    visible_ = std::move(now);
    supplementary_ = std::move(nowViews);
}

void CollectionView::setContentOffset(Point offset, bool animated) {
    ScrollView::setContentOffset(offset, animated);
    // Tiling waits for a load, so scrolling before the first layout does not query the data
    // source.
    if (loaded_) tile();
}

void CollectionView::layoutSubviews() {
    // A width change reflows the lines, so it needs a full reload; any other layout pass only
    // re-tiles.
    if (!loaded_ || bounds().width() != laidOutWidth_)
        reloadData();
    else
        tile();
}

Rect CollectionView::frameForItemAtIndexPath(IndexPath p) const {
    // An out-of-range path gives an empty rectangle.
    if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 ||
        p.row >= numberOfItemsInSection(p.section))
        return {};
    return sections_[p.section].items[p.row];
}

Rect CollectionView::frameForHeaderInSection(int s) const {
    return s >= 0 && s < numberOfSections() ? sections_[s].header : Rect{};
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    // Scans every laid-out item in order, including those not on screen, and returns the first
    // whose frame contains the point.
    for (int s = 0; s < numberOfSections(); ++s)
        for (int i = 0; i < static_cast<int>(sections_[s].items.size()); ++i)
            if (sections_[s].items[i].contains(p)) return IndexPath{s, i};
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    // Only cells currently on screen are found.
    for (auto& [path, c] : visible_)
        if (c.get() == cell) return path;
    return std::nullopt;
}

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> path) {
    // The old cell is deselected and the new one selected only if they are on screen; cells made
    // later by tile take their state from selected_. Passing nullopt clears the selection.
    if (selected_)
        if (auto cell = cellForItemAtIndexPath(*selected_)) cell->setSelected(false);
    selected_ = path;
    if (path)
        if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
}

void CollectionView::touchesBegan(const Touches& touches) {
    ScrollView::touchesBegan(touches);
    // Only the first touch is hit-tested.
    touched_ = touches.empty() ? std::nullopt : indexPathForItemAtPoint(touches.front().location(this));
    // As with a table's rows: an item whose cell takes no touches is not selected by one.
    if (touched_)
        if (auto cell = cellForItemAtIndexPath(*touched_); cell && !cell->isUserInteractionEnabled())
            touched_.reset();
}

void CollectionView::touchesEnded(const Touches& touches) {
    // Whether the touch moved is read before the base class handles the end of the touch.
    bool tap = !moved_;
    ScrollView::touchesEnded(touches);
    auto path = touched_;
    touched_.reset();
    // A drag, or a touch outside every item, selects nothing.
    if (!tap || !path) return;
    // The selection is updated before the delegate is told, so the delegate already sees the new
    // selection.
    selectItemAtIndexPath(*path);
    if (auto d = delegate_.lock()) d->didSelectItemAtIndexPath(*this, *path);
}

}  // namespace kit
