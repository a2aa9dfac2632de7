#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the phone change until its own work lands: it has the real name and the
// properties its opener sets, and shows nothing else.
class ChangePhoneViewController : public kit::ViewController {
public:
    ChangePhoneViewController() = default;
    std::string idCard;  // the ID number from the opener's field
    std::string Name;    // the name from the opener's field
    std::string className() const override { return "ChangePhoneViewController"; }
};
