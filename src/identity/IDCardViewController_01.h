#pragma once

#include "kit/ui/ViewController.h"

// Stand-in for the gesture-password recovery by ID number (opened after a forgotten pattern) until its own
// work lands: it has the real name and the properties its openers set, and shows nothing else.
class IDCardViewController_01 : public kit::ViewController {
public:
    IDCardViewController_01() = default;
    bool PassWordModel = false;  // YES: the check leads on to setting a new pattern
    std::string className() const override { return "IDCardViewController_01"; }
};
