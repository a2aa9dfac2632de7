#pragma once

#include <memory>
#include <string>

#include "kit/ui/NavigationController.h"

// A navigation stack meant for the main tab screen, which on loading takes over the stack's
// back-swipe gesture when there is one. kit's stacks have no back-swipe (screens go back through
// their own bar's back button), so it loads as a plain stack. Nothing creates it.
class QRMainNavigationController : public kit::NavigationController {
public:
    using kit::NavigationController::NavigationController;
    static std::shared_ptr<QRMainNavigationController> make(
        const std::shared_ptr<kit::ViewController>& root) {
        return std::make_shared<QRMainNavigationController>(root);
    }
    std::string className() const override { return "QRMainNavigationController"; }
};
