#pragma once

#include <memory>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

// A stack of screens; the top one is on show and fills the stack's view. The screens of the stack
// are its child screens, so their navigationController() is this stack. The app draws its own bars,
// so the system bar is only a flag here (hidden or not) with its height for layout.
class NavigationController : public ViewController {
public:
    static constexpr double kNavigationBarHeight = 44;

    NavigationController();
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    static std::shared_ptr<NavigationController> make(const std::shared_ptr<ViewController>& root) {
        return std::make_shared<NavigationController>(root);
    }

    std::string className() const override { return "NavigationController"; }
    void loadView() override;

    // The top screen disappears and `controller` appears on top. A screen already on this stack or
    // on another container is refused with a log line.
    void push(const std::shared_ptr<ViewController>& controller, bool animated);
    // Takes the top screen away and shows the one below; the root stays (null then).
    std::shared_ptr<ViewController> pop(bool animated);
    // Pops everything above the root; returns what was popped, bottom first.
    std::vector<std::shared_ptr<ViewController>> popToRoot(bool animated);
    // Pops everything above `controller`; empty (and a log line) when it is not on the stack.
    std::vector<std::shared_ptr<ViewController>> popTo(const ViewController* controller, bool animated);
    // Replaces the whole stack; the new top appears.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    std::shared_ptr<ViewController> rootViewController() const;
    // The last push or pop asked for an animation (tests check what a screen asked for).
    bool lastTransitionAnimated() const { return lastAnimated_; }

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

private:
    // Swaps the view on show from `from` to `to`, with the appearance callbacks when on show.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated);
    void placeTopView(const std::shared_ptr<ViewController>& controller);

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool barHidden_ = false;
    bool lastAnimated_ = false;
};

}  // namespace kit
