#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the venue-code scanner until its own work lands: it has the real name, and shows
// nothing else.
class TwoCodeViewController : public kit::ViewController {
public:
    TwoCodeViewController() = default;
    std::string className() const override { return "TwoCodeViewController"; }
};
