#pragma once

#include <memory>
#include <string>

namespace kit {
class ViewController;
}

// What the main tab screen offers the pages it holds (each page keeps it as its tabDelegate, not
// owned). No page calls it today; it is the pages' way back to the tab screen.
class QRMainVCDelegate {
public:
    virtual ~QRMainVCDelegate() = default;
    // Pops back to `controller` when it is already on the navigation stack, else pushes it.
    virtual void pushQRViewController(const std::shared_ptr<kit::ViewController>& controller,
                                      bool animated) = 0;
    // Whether a screen of this class name is on the navigation stack.
    virtual bool existQRViewController(const std::string& className) const = 0;
    // Hides or shows the dimming strip over the tab bar.
    virtual void coverViewHidden(bool hidden) = 0;
    // Selects bar item 0 to 3 without changing the page.
    virtual void switchToMainView(int index) = 0;
};
