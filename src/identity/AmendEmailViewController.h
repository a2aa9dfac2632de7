#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for changing the security mailbox until its own work lands: it has the real name, and
// shows nothing else.
class AmendEmailViewController : public kit::ViewController {
public:
    AmendEmailViewController() = default;
    std::string className() const override { return "AmendEmailViewController"; }
};
