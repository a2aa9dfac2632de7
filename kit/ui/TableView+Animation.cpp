// The table's row animations: rows that a reload, deletion or insertion takes away or brings
// leave and come in as the caller asked, and the rows that stay slide to their new places. Every
// view ends where the change put it at once (frames, cells, what the data source gave); only its
// alpha and transform run from the old look to the new one on the run loop's clock, so a picture
// taken half-way shows the move and hit-testing follows it.
#include <algorithm>
#include <set>

#include "kit/ui/TableView.h"

namespace kit {

namespace {
constexpr double kFrameSeconds = 1.0 / 60;

AffineTransform translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

AffineTransform between(const AffineTransform& a, const AffineTransform& b, double p) {
    auto mix = [p](double x, double y) { return x + (y - x) * p; };
    return {mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.tx, b.tx), mix(a.ty, b.ty)};
}

// Slow at both ends, as the phone's rows move.
double eased(double t) {
    return t * t * (3 - 2 * t);
}
}  // namespace

bool TableView::animates(TableViewRowAnimation animation) const {
    // Off screen nobody sees it; a table nobody owns has no one to drive it.
    return animation != TableViewRowAnimation::None && window() && !weak_from_this().expired();
}

TableView::Before TableView::remember() const {
    Before before;
    before.sections = sections_;
    before.cells = visible_;
    if (tableFooter_) before.tableFooterY = tableFooter_->frame().y();
    for (const auto& section : sections_)
        for (const auto* v : {section.header.get(), section.footer.get()})
            if (v && v->superview() == this) before.shownSectionViews.push_back(v);
    return before;
}

void TableView::startRowAnimation(TableViewRowAnimation animation, const Before& before,
                                  std::vector<std::shared_ptr<View>> leaving,
                                  const std::function<bool(IndexPath)>& comes,
                                  const std::function<bool(int)>& sectionCame,
                                  const std::function<std::optional<IndexPath>(IndexPath)>& nowAt) {
    finishRowAnimation();
    RowAnimationState state;
    state.start = RunLoop::main().now();
    const double width = bounds().width();
    const TableViewRowAnimation kind =
        animation == TableViewRowAnimation::Automatic ? TableViewRowAnimation::Fade : animation;
    auto add = [&state](const std::shared_ptr<View>& view, double fromAlpha, double toAlpha,
                        AffineTransform from, AffineTransform to, bool leaves) {
        AnimatedView a;
        a.view = view;
        a.baseAlpha = view->alpha();
        a.base = view->transform();
        a.fromAlpha = fromAlpha * a.baseAlpha;
        a.toAlpha = toAlpha * a.baseAlpha;
        a.from = from;
        a.to = to;
        a.leaves = leaves;
        a.tookTouches = view->isUserInteractionEnabled();
        // What leaves is only a picture of what was: a finger goes to what stays.
        if (leaves) view->setUserInteractionEnabled(false);
        state.views.push_back(std::move(a));
    };
    // Where a row that comes in starts, or one that leaves ends: its transform and alpha.
    auto away = [&](const View& view, double& alpha) -> AffineTransform {
        alpha = 1;
        switch (kind) {
            case TableViewRowAnimation::Right:
                return translation(width, 0);
            case TableViewRowAnimation::Left:
                return translation(-width, 0);
            case TableViewRowAnimation::Top:
                return translation(0, -view.frame().height());
            case TableViewRowAnimation::Bottom:
                return translation(0, view.frame().height());
            case TableViewRowAnimation::Middle:
                return {1, 0, 0, 0, 0, 0};
            default:
                alpha = 0;
                return {};
        }
    };
    auto comeIn = [&](const std::shared_ptr<View>& view) {
        double alpha = 1;
        const AffineTransform from = away(*view, alpha);
        add(view, alpha, 1, from, {}, false);
    };
    auto slide = [&](const std::shared_ptr<View>& view, double oldY, double newY, bool leaves) {
        if (oldY == newY) return;
        if (leaves)
            add(view, 1, 1, {}, translation(0, newY - oldY), true);
        else
            add(view, 1, 1, translation(0, oldY - newY), {}, false);
    };

    // What the change took away leaves from where it stood, behind everything that stays.
    for (auto& view : leaving) {
        if (view->superview() != this) continue;
        double alpha = 1;
        const AffineTransform to = away(*view, alpha);
        add(view, 1, alpha, {}, to, true);
    }
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        if ((*it)->superview() == this) sendSubviewToBack(it->get());

    // The rows in view now: new ones come in, the others slide from where they were.
    std::map<IndexPath, IndexPath> wasAt;
    for (int s = 0; s < int(before.sections.size()); ++s)
        for (int r = 0; r < int(before.sections[s].rowY.size()); ++r)
            if (auto now = nowAt({s, r})) wasAt[*now] = {s, r};
    for (auto& [path, cell] : visible_) {
        if (comes(path)) {
            comeIn(cell);
        } else if (auto it = wasAt.find(path); it != wasAt.end()) {
            const IndexPath old = it->second;
            slide(cell, before.sections[old.section].rowY[old.row], sections_[path.section].rowY[path.row],
                  false);
        }
    }
    // Rows that stay but leave the view slide out of it on the cells they had.
    std::set<const View*> shownNow;
    for (auto& [path, cell] : visible_) shownNow.insert(cell.get());
    for (auto& [old, cell] : before.cells) {
        if (cell->superview() == this || shownNow.count(cell.get())) continue;
        auto now = nowAt(old);
        if (!now || now->section >= numberOfSections() || now->row >= numberOfRowsInSection(now->section))
            continue;
        if (auto pooled = pool_.find(cell->reuseIdentifier()); pooled != pool_.end())
            std::erase(pooled->second, cell);
        insertSubview(cell, 0);
        slide(cell, before.sections[old.section].rowY[old.row], sections_[now->section].rowY[now->row], true);
    }

    // Headers and footers: a reloaded section's come in, the others slide (out of view, too).
    const bool sameSections = before.sections.size() == sections_.size();
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        const bool came = sectionCame(s) || !sameSections;
        for (bool header : {true, false}) {
            const std::shared_ptr<View>& view = header ? sec.header : sec.footer;
            if (!view) continue;
            if (came) {
                if (view->superview() == this) comeIn(view);
                continue;
            }
            const Section& was = before.sections[s];
            const double oldY = header ? headerTop(was) : was.footerTop();
            const double newY = header ? headerTop(sec) : sec.footerTop();
            if (view->superview() == this) {
                slide(view, oldY, newY, false);
            } else if (std::find(before.shownSectionViews.begin(), before.shownSectionViews.end(),
                                 view.get()) != before.shownSectionViews.end()) {
                addSubview(view);
                slide(view, oldY, newY, true);
            }
        }
    }
    if (tableFooter_ && before.tableFooterY)
        slide(tableFooter_, *before.tableFooterY, tableFooter_->frame().y(), false);

    if (state.views.empty()) return;
    state.ticker = Timer::repeating(kFrameSeconds, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<TableView>(weak.lock())) self->stepRowAnimation();
    });
    rowAnimation_ = std::move(state);
    stepRowAnimation();
}

void TableView::stepRowAnimation() {
    if (!rowAnimation_) return;
    const double t = (RunLoop::main().now() - rowAnimation_->start) / kRowAnimationSeconds;
    if (t >= 1) return finishRowAnimation();
    const double p = eased(std::max(0.0, t));
    for (auto& a : rowAnimation_->views) {
        a.view->setAlpha(a.fromAlpha + (a.toAlpha - a.fromAlpha) * p);
        a.view->setTransform(between(a.from, a.to, p).after(a.base));
    }
}

void TableView::finishRowAnimation() {
    if (!rowAnimation_) return;
    RowAnimationState state = std::move(*rowAnimation_);
    rowAnimation_.reset();
    if (state.ticker) state.ticker->invalidate();
    bool placeAgain = false;
    for (auto& a : state.views) {
        a.view->setAlpha(a.baseAlpha);
        a.view->setTransform(a.base);
        a.view->setUserInteractionEnabled(a.tookTouches);
        if (!a.leaves) continue;
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(a.view)) {
            enqueue(cell);
        } else {
            // A header or footer that slid out of view; the next layout shows it again if it is back.
            a.view->removeFromSuperview();
            placeAgain = true;
        }
    }
    if (placeAgain) setNeedsLayout();
}

bool TableView::isLeaving(const View* view) const {
    if (!rowAnimation_) return false;
    return std::any_of(rowAnimation_->views.begin(), rowAnimation_->views.end(),
                       [view](const AnimatedView& a) { return a.leaves && a.view.get() == view; });
}

void TableView::stopAnimating(const View* view) {
    if (!rowAnimation_) return;
    auto& views = rowAnimation_->views;
    auto it = std::find_if(views.begin(), views.end(),
                           [view](const AnimatedView& a) { return a.view.get() == view; });
    if (it == views.end()) return;
    it->view->setAlpha(it->baseAlpha);
    it->view->setTransform(it->base);
    it->view->setUserInteractionEnabled(it->tookTouches);
    views.erase(it);
}

}  // namespace kit
