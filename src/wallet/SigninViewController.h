#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the sign-in calendar until its own work lands: it has the real name and the
// properties its openers set, and shows nothing else.
class SigninViewController : public kit::ViewController {
public:
    SigninViewController() = default;
    std::string className() const override { return "SigninViewController"; }

    // YES: today's sign-in was recorded before the calendar opened (no reward request).
    bool I_am_very_angry = false;
};
