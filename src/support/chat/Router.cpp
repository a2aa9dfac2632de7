#include "support/chat/Router.h"

#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"

void routerEventWithName(kit::View& sender, const std::string& eventName, const RouterUserInfo& userInfo) {
    // The responder chain: a screen's root view passes to its screen, a screen to the view its
    // own view sits in, any other view to its superview.
    for (kit::View* view = &sender; view;) {
        if (auto* handler = dynamic_cast<RouterEventHandler*>(view)) {
            handler->routerEventWithName(eventName, userInfo);
            return;
        }
        if (kit::ViewController* controller = view->viewController()) {
            if (auto* handler = dynamic_cast<RouterEventHandler*>(controller)) {
                handler->routerEventWithName(eventName, userInfo);
                return;
            }
        }
        view = view->superview();
    }
}
