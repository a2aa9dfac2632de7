#pragma once

#include <optional>
#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the venue check-in result screen until its own work lands: it has the real name
// and the properties the pay-password screen sets, and shows nothing else.
class TwoCodeResultViewController : public kit::ViewController {
public:
    TwoCodeResultViewController() = default;
    std::string className() const override { return "TwoCodeResultViewController"; }

    std::optional<std::string> isPass;  // the scanned venue code to pay for
    bool isSuccessful = false;          // YES: the pay password was checked (or just created)
};
