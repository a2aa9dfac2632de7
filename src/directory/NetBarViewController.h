#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the venue list until its own work lands: it has the real name, and shows nothing
// else.
class NetBarViewController : public kit::ViewController {
public:
    NetBarViewController() = default;
    std::string className() const override { return "NetBarViewController"; }
};
