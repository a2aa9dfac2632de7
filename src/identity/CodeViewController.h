#pragma once

#include "kit/ui/ViewController.h"

// Stand-in for the gesture-password recovery by phone number until its own work lands: it has the real name
// and the properties its openers set, and shows nothing else.
class CodeViewController : public kit::ViewController {
public:
    CodeViewController() = default;
    std::string className() const override { return "CodeViewController"; }
};
