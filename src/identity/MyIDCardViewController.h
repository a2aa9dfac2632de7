#pragma once

#include <string>

#include "kit/ui/ViewController.h"

// Stand-in for the electronic ID card until its own work lands: it has the real name, and shows
// nothing else.
class MyIDCardViewController : public kit::ViewController {
public:
    MyIDCardViewController() = default;
    std::string className() const override { return "MyIDCardViewController"; }
};
