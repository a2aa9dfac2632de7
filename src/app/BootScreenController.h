#pragma once

#include "kit/ui/ViewController.h"

// Stand-in until this screen's own work lands: it has the real name and the properties its
// openers set, and shows nothing else.
class BootScreenController : public kit::ViewController {
public:
    BootScreenController() = default;
    std::string className() const override { return "BootScreenController"; }
};
