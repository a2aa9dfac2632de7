#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the customer-service and FAQ screen until its own work lands: it has the real
// name, and shows nothing else.
class HelpMainViewControllerNew : public kit::ViewController {
public:
    HelpMainViewControllerNew() = default;
    std::string className() const override { return "HelpMainViewControllerNew"; }
};
