#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the coin gift screen until its own work lands: it has the real name and the
// property the pay-password screen sets, and shows nothing else.
class GiveEachOtherCoin : public kit::ViewController {
public:
    GiveEachOtherCoin() = default;
    std::string className() const override { return "GiveEachOtherCoin"; }

    bool isPassGivePW = false;  // YES: the pay password was checked, the gift may be posted
};
