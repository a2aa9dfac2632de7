#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the coin charge screen until its own work lands: it has the real name and the
// properties its openers set, and shows nothing else.
class ChargeViewController : public kit::ViewController {
public:
    ChargeViewController() = default;
    std::string className() const override { return "ChargeViewController"; }

    // NO: the back button pops one level; YES: to the root of the stack.
    bool b_popToRoot = false;
};
