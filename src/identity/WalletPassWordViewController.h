#pragma once

#include <optional>
#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the pay-password screen until its own work lands: it has the real name and the
// properties its openers set, and shows nothing else. With no first entry, isVerifyPW NO and
// isAuthen NO (and no stored pay password) the real screen creates a pay password.
class WalletPassWordViewController : public kit::ViewController {
public:
    WalletPassWordViewController() = default;
    std::string className() const override { return "WalletPassWordViewController"; }

    std::optional<std::string> FirstPass;  // the first entry of a new password
    bool isVerifyPW = false;               // YES: check the stored password
    bool isAuthen = false;                 // YES: the check pays a venue code
};
