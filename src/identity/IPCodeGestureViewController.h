#pragma once

#include "kit/ui/ViewController.h"

// Stand-in for the gesture-password recovery by ID number (opened after the third wrong pattern) until its
// own work lands: it has the real name and the properties its openers set, and shows nothing else.
class IPCodeGestureViewController : public kit::ViewController {
public:
    IPCodeGestureViewController() = default;
    bool isConsumption = false;
    std::string className() const override { return "IPCodeGestureViewController"; }
};
