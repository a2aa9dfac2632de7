#pragma once

#include <memory>
#include <string>

#include "base/QRMainVCDelegate.h"
#include "kit/ui/ViewController.h"

// Stand-in for the about tab's page until its own work lands: it has the real name and the
// property the tab screen sets, and shows nothing else.
class FourthViewController : public kit::ViewController {
public:
    FourthViewController() = default;
    std::string className() const override { return "FourthViewController"; }

    // The tab screen, not owned; the page sends it nothing.
    void setTabDelegate(std::weak_ptr<QRMainVCDelegate> tabDelegate) {
        tabDelegate_ = std::move(tabDelegate);
    }
    std::shared_ptr<QRMainVCDelegate> tabDelegate() const { return tabDelegate_.lock(); }

private:
    std::weak_ptr<QRMainVCDelegate> tabDelegate_;
};
