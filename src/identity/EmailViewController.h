#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for binding a security mailbox until its own work lands: it has the real name, and
// shows nothing else.
class EmailViewController : public kit::ViewController {
public:
    EmailViewController() = default;
    std::string className() const override { return "EmailViewController"; }
};
