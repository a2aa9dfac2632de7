/*
 * Manages a screen's lazily loaded view, its layout pass, a tree of child screens, appearance
 * state and modal presentation. Appearance moves through Disappeared, Appearing, Appeared and
 * Disappearing by paired begin and end transition calls that recurse into children. Parents own
 * children through children_, while children keep a raw back pointer. A presenter owns its
 * presented screen through presented_, which points back through the weak presenting_.
 * Presentation acts on the top-level ancestor and swaps its view for the presented one in the same
 * superview.
 */
#include "kit/ui/ViewController.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/ui/NavigationController.h"

#include <algorithm>

namespace kit {

namespace {
// Read at each call, so every new view takes the device's size at that moment.
Size screenSize() {
    auto device = Device::current();
    return {device.width, device.height};
}
}  // namespace

ViewController::ViewController() = default;

// Children held elsewhere then report no parent instead of keeping a pointer to this freed screen.
ViewController::~ViewController() {
    for (auto& child : children_) child->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    // loading_ stops re-entry: a view() call from inside loadView returns view_ as it stands
    // instead of loading again. If loadView sets no view, a white screen-sized one is made, so
    // viewDidLoad always finds a view.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) {
            auto v = std::make_shared<View>(Rect(Point{}, screenSize()));
            v->setBackgroundColor(Color::whiteColor());
            setView(v);
        }
        // Cleared first so viewDidLoad can call view() and get the loaded view.
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    // weak_from_this() is empty when no shared_ptr owns this screen, so such a screen's view gets
    // no link.
    if (view_) view_->setViewController({});
    view_ = view;
    if (view_) view_->setViewController(weak_from_this());
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Rect(Point{}, screenSize()));
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
}

void ViewController::layoutViewIfNeeded() {
    if (!view_) return;
    // Read before anything is laid out, so the layout callbacks fire only when this view was
    // dirty, and they bracket the children's passes too.
    bool needed = view_->needsLayout();
    if (needed) viewWillLayoutSubviews();
    // A copy, so callbacks that add or remove children can't invalidate the loop.
    for (auto& child : std::vector(children_)) {
        if (child->isViewLoaded() && child->view_->isDescendantOf(view_.get())) child->layoutViewIfNeeded();
    }
    view_->layoutIfNeeded();
    if (needed) viewDidLayoutSubviews();
}

// --- Child screens ---------------------------------------------------------------------------

ViewController* ViewController::parentViewController() const {
    return parent_;
}

void ViewController::setParent(ViewController* parent) {
    parent_ = parent;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Null, self and an existing child are ignored, so no child is listed twice.
    if (!child || child.get() == this) return;
    if (child->parentViewController() == this) return;
    if (child->parentViewController()) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->setParent(this);
    // If this screen is still Appearing, the child is only begun; this screen's
    // endAppearanceTransition ends it later.
    if (isOnShow() && child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get())) {
        child->beginAppearanceTransition(true, false);
        if (appearance_ == Appearance::Appeared) child->endAppearanceTransition();
    }
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    // Erasing from the parent's list may drop the last owner while this method still runs.
    auto keep = weak_from_this().lock();
    if (isOnShow()) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    auto& siblings = parent->children_;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; }),
        siblings.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The nearest NavigationController up the chain wins; the lock gives null if no shared_ptr
    // owns it.
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) {
            return std::static_pointer_cast<NavigationController>(nav->weak_from_this().lock());
        }
    }
    return nullptr;
}

ViewController* ViewController::topLevelAncestor() {
    ViewController* top = this;
    while (top->parent_) top = top->parent_;
    return top;
}

// --- Appearance ------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = weak_from_this().lock();  // a callback may drop the last owner
    if (appearing) {
        // A begin to appear while on show, or to disappear while off show, does nothing. The state
        // changes before the callback, so viewWillAppear sees Appearing.
        if (isOnShow()) return;
        appearance_ = Appearance::Appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
        for (auto& child : std::vector(children_)) {
            if (child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get()))
                child->beginAppearanceTransition(true, animated);
        }
    } else {
        if (!isOnShow()) return;
        appearance_ = Appearance::Disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
        // Every child on show disappears, wherever its view now is.
        for (auto& child : std::vector(children_)) {
            if (child->isOnShow()) child->beginAppearanceTransition(false, animated);
        }
    }
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    // The animated flag saved by the begin call is passed on. Only children still in the matching
    // transitional state are ended, and ending a settled screen does nothing.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
        for (auto& child : std::vector(children_)) {
            if (child->appearance_ == Appearance::Appearing) child->endAppearanceTransition();
        }
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
        for (auto& child : std::vector(children_)) {
            if (child->appearance_ == Appearance::Disappearing) child->endAppearanceTransition();
        }
    }
}

void ViewController::deliverMemoryWarning() {
    auto keep = weak_from_this().lock();
    didReceiveMemoryWarning();
    for (auto& child : std::vector(children_)) child->deliverMemoryWarning();
    // The local copy keeps the presented screen alive while it passes the warning on up its own
    // chain.
    if (auto presented = presented_) presented->deliverMemoryWarning();
}

// --- Modal presentation ----------------------------------------------------------------------

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller) return;
    ViewController* host = topLevelAncestor();
    // Each refusal logs and returns without running completion. The root's view must sit in a
    // superview, because that superview is the container the swap below uses.
    if (!view_ || !view_->window() || !host->view_ || !host->view_->superview()) {
        Log::write("Warning: Attempt to present " + controller->className() + " on " + className() +
                   " whose view is not in the window hierarchy!");
        return;
    }
    if (host->presented_) {
        Log::write("Warning: Attempt to present " + controller->className() + " on " + className() +
                   " which is already presenting " + host->presented_->className());
        return;
    }
    if (controller->parentViewController() || controller->presenting_.lock() || controller->isOnShow()) {
        Log::write("Warning: Attempt to present " + controller->className() + " which is already on show");
        return;
    }
    // presenting_ is weak, so a root that no shared_ptr owns cannot present; it stops without a
    // log line.
    auto hostRef = host->weak_from_this().lock();
    if (!hostRef) return;
    auto hostView = host->view_;
    View* container = hostView->superview();

    // Linked before the new view loads, so the presented screen's viewDidLoad already sees its
    // presenter.
    host->presented_ = controller;
    controller->presenting_ = hostRef;

    auto newView = controller->view();
    newView->setFrame(hostView->frame());
    // Both begins come before the swap and both ends come after the layout pass, so viewDidAppear
    // sees a laid-out view.
    host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    container->insertSubviewAbove(newView, hostView.get());
    hostView->removeFromSuperview();
    controller->layoutViewIfNeeded();
    host->endAppearanceTransition();
    controller->endAppearanceTransition();
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // Example: A presents B, and B presents C. Called on C or on B, the presenter is B and only C
    // goes. Called on A, both B and C go.
    ViewController* top = topLevelAncestor();
    std::shared_ptr<ViewController> presenter;
    if (top->presented_) {
        presenter = top->weak_from_this().lock();
    } else {
        presenter = top->presenting_.lock();
    }
    if (!presenter || !presenter->presented_) {
        Log::write("Warning: " + className() + " has nothing to dismiss");
        return;
    }
    auto keepPresented = presenter->presented_;
    // The screen on show is the last of the chain presented over the presenter.
    auto onShow = keepPresented;
    while (onShow->presented_) onShow = onShow->presented_;

    auto shownView = onShow->view_;
    // Without a superview there is no swap and there are no appearance callbacks, but the chain is
    // still cut and completion still runs.
    View* container = shownView ? shownView->superview() : nullptr;
    auto presenterView = presenter->view();
    if (container) {
        onShow->beginAppearanceTransition(false, animated);
        presenter->beginAppearanceTransition(true, animated);
        container->insertSubviewAbove(presenterView, shownView.get());
        shownView->removeFromSuperview();
    }
    // next is read before the reset; the local shared_ptrs keep each screen alive until the loop
    // has passed it.
    for (auto c = keepPresented; c;) {
        auto next = c->presented_;
        c->presented_.reset();
        c->presenting_.reset();
        c = next;
    }
    presenter->presented_.reset();
    if (container) {
        presenter->layoutViewIfNeeded();
        onShow->endAppearanceTransition();
        presenter->endAppearanceTransition();
    }
    if (completion) completion();
}

void ViewController::dropPresentedControllers(bool animated) {
    if (!presented_) return;
    // Only the top screen's view is removed; this screen's view is not put back and this screen
    // gets no appear callbacks.
    auto onShow = presented_;
    while (onShow->presented_) onShow = onShow->presented_;
    if (onShow->isOnShow()) {
        onShow->beginAppearanceTransition(false, animated);
        if (onShow->view_) onShow->view_->removeFromSuperview();
        onShow->endAppearanceTransition();
    } else if (onShow->view_) {
        onShow->view_->removeFromSuperview();
    }
    for (auto c = presented_; c;) {
        auto next = c->presented_;
        c->presented_.reset();
        c->presenting_.reset();
        c = next;
    }
    presented_.reset();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // The same walk as topLevelAncestor, kept const, so every screen of a child tree reports the
    // root's presentation.
    const ViewController* top = this;
    while (top->parent_) top = top->parent_;
    return top->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    const ViewController* top = this;
    while (top->parent_) top = top->parent_;
    return top->presenting_.lock();
}

}  // namespace kit
