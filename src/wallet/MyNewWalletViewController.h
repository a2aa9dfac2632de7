#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the wallet home until its own work lands: it has the real name, and shows nothing
// else.
class MyNewWalletViewController : public kit::ViewController {
public:
    MyNewWalletViewController() = default;
    std::string className() const override { return "MyNewWalletViewController"; }
};
