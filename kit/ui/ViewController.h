#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class NavigationController;

// A screen. Screens are shared (std::shared_ptr) and own their view, which is made lazily on the
// first call to view(). Containers (the window, navigation stacks, parents of child screens, the
// presenting screen) drive the appearance callbacks: will/did appear when the screen's view goes
// on screen, will/did disappear when it leaves, in that order, also when a pushed screen is popped
// back to it. Transitions finish at once; the animated flag is passed through so that screens see
// what the caller asked for.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The kind of screen, for the test driver (subclasses return their class name).
    virtual std::string className() const { return "ViewController"; }

    // --- View ------------------------------------------------------------------------------
    // Loads the view when needed (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Sets the view outright (what an override of loadView does).
    void setView(const std::shared_ptr<View>& view);

    // Default: a plain white view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // Runs viewWillLayoutSubviews, lays the view out and runs viewDidLayoutSubviews (the window
    // calls it for the screens on show before drawing).
    void layoutViewIfNeeded();

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title) { title_ = title; }

    // --- Child screens ---------------------------------------------------------------------
    // A child whose view already stands in this screen's view appears at once when this screen is
    // on show; otherwise it follows this screen's next appearance.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Leaves the parent (a child on show gets will/did disappear). Its view stays where it is.
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const;
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // The navigation stack this screen (or its nearest ancestor) is on; null when there is none,
    // so `if (auto nav = navigationController()) nav->push(...)` does nothing without a stack.
    std::shared_ptr<NavigationController> navigationController() const;

    // --- Modal presentation ----------------------------------------------------------------
    // Shows `controller` full screen over this screen's top-level ancestor. Refused with a log line
    // when this screen's view is not in a window or when it is already presenting another screen.
    // `completion` runs once the new screen is on show.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Called on the presented screen (or on anything it presents, or on its presenter): takes the
    // presented screen and everything over it away and shows the presenter again.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    // The screen this one (or its top-level ancestor) presents, if any.
    std::shared_ptr<ViewController> presentedViewController() const;
    // The screen that presents this one (or its top-level ancestor), if any.
    std::shared_ptr<ViewController> presentingViewController() const;
    // How this screen comes on and goes off when presented: sliding up from the bottom (the
    // default) or fading in over its presenter. Transitions finish at once here, so the style is
    // what the screen asked for, kept for whoever shows it.
    enum class ModalTransitionStyle { CoverVertical, CrossDissolve };
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

    // --- State -----------------------------------------------------------------------------
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isOnShow() const {
        return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
    }
    // The ancestor with no parent (the root of its tree of child screens).
    ViewController* topLevelAncestor();

    // Container hooks: the window, navigation stacks and presentation call these around putting
    // the view on or off screen. They recurse into the child screens whose views are loaded.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Delivers a memory warning to this screen, its children and what it presents.
    void deliverMemoryWarning();
    // Drops every presented screen over this one (and theirs), without callbacks to the
    // completion blocks; used when the window's root is replaced.
    void dropPresentedControllers(bool animated);

private:
    friend class NavigationController;
    void setParent(ViewController* parent);

    std::shared_ptr<View> view_;
    std::string title_;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;  // the parent owns this screen and clears it on leaving
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    Appearance appearance_ = Appearance::Disappeared;
    bool transitionAnimated_ = false;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool loading_ = false;
};

}  // namespace kit
