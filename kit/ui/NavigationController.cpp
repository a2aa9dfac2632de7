/*
 * Keeps a stack of child view controllers whose last entry fills the container view. Each change
 * first updates stack_ and children_, then calls transition to swap the view on show, and then
 * finishes the parent callbacks. transition does nothing until the container view is loaded. It
 * sends appearance callbacks only while the container itself has appeared. loadView places
 * whatever is on top at that moment.
 */
#include "kit/ui/NavigationController.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"

#include <algorithm>

namespace kit {

NavigationController::NavigationController() = default;

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
    // A null root leaves the stack empty. No move-to-parent callbacks are sent for the root.
    if (root) {
        stack_.push_back(root);
        children_.push_back(root);
        root->setParent(this);
    }
}

void NavigationController::loadView() {
    auto container = std::make_shared<View>(Rect(0, 0, Device::current().width, Device::current().height));
    container->setAutoresizesSubviews(true);
    setView(container);
    // Screens pushed before loading are only recorded, because transition returns early then. The
    // top one is placed here once.
    if (auto top = topViewController()) placeTopView(top);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::rootViewController() const {
    return stack_.empty() ? nullptr : stack_.front();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // Hiding a bar that is hidden already is no transition (screens hide it on every appearance).
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    // A bar change also sets the flag reported by lastTransitionAnimated.
    lastAnimated_ = animated;
}

void NavigationController::placeTopView(const std::shared_ptr<ViewController>& controller) {
    auto v = controller->view();
    // The top view fills the container and follows its size through autoresizing.
    v->setFrame(view()->bounds());
    v->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    view()->addSubview(v);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated) {
    // The flag is recorded before the early return, so it is set even when no views change.
    lastAnimated_ = animated;
    if (!isViewLoaded() || from == to) return;
    // Holds this controller alive through the callbacks, which might drop the last outside
    // reference. This gives null when no shared_ptr owns it.
    auto keep = weak_from_this().lock();
    if (to) to->view();  // the new screen is loaded before anything disappears
    // The order is both begins, then the new view added, the old view removed and the new one laid
    // out, then both ends. Off screen, only the views are swapped.
    bool live = appearance() == Appearance::Appeared;
    if (live && from) from->beginAppearanceTransition(false, animated);
    if (live && to) to->beginAppearanceTransition(true, animated);
    if (to) placeTopView(to);
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (to) to->layoutViewIfNeeded();
    if (live && from) from->endAppearanceTransition();
    if (live && to) to->endAppearanceTransition();
}

void NavigationController::push(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller) return;
    // Refuses a controller already on this stack, one with a parent, one that is presented, or
    // this controller itself, so no screen gets two containers.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() ||
        controller->parentViewController() || controller->presentingViewController() ||
        controller.get() == this) {
        Log::write("Warning: cannot push " + controller->className() + ": it is already shown elsewhere");
        return;
    }
    auto from = topViewController();
    controller->willMoveToParentViewController(this);
    stack_.push_back(controller);
    children_.push_back(controller);
    controller->setParent(this);
    transition(from, controller, animated);
    controller->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    // pop is popTo the second-to-last screen, so the last element of what popTo returns is the old
    // top.
    auto popped = popTo(stack_[stack_.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRoot(bool animated) {
    if (stack_.size() <= 1) return {};
    return popTo(stack_.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popTo(const ViewController* controller,
                                                                         bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == controller; });
    if (it == stack_.end()) {
        Log::write("Warning: cannot pop to a screen that is not on the navigation stack");
        return {};
    }
    // Copied before erasing, bottom first, since the erase destroys these entries in stack_.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    auto from = topViewController();
    stack_.erase(it + 1, stack_.end());
    // The view switches before the popped screens are detached, so they are still children during
    // their disappearance callbacks.
    transition(from, topViewController(), animated);
    for (auto& c : popped) {
        c->willMoveToParentViewController(nullptr);
        children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
        c->setParent(nullptr);
        c->didMoveToParentViewController(nullptr);
    }
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    // Null entries are dropped; an all-null list empties the stack.
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
    auto from = topViewController();
    auto old = stack_;
    for (auto& c : controllers) {
        // Screens already here keep their place in children_. Others are first taken from any
        // other parent, with no willMove callback sent.
        if (c->parentViewController() != this) {
            if (c->parentViewController()) c->removeFromParentViewController();
            children_.push_back(c);
            c->setParent(this);
        }
    }
    stack_ = controllers;
    transition(from, topViewController(), animated);
    // Old screens that are no longer on the stack are detached after the transition. Those kept
    // stay children untouched.
    for (auto& c : old) {
        if (std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
        c->setParent(nullptr);
        c->didMoveToParentViewController(nullptr);
    }
}

}  // namespace kit
