#pragma once

#include "kit/ui/ViewController.h"

// Stand-in for the account-password screen until its own work lands: it has the real name and the properties
// its openers set, and shows nothing else.
class AccountPasswordController : public kit::ViewController {
public:
    AccountPasswordController() = default;
    std::string className() const override { return "AccountPasswordController"; }
};
