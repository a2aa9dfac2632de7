#pragma once

#include "kit/ui/ViewController.h"

// Stand-in until this screen's own work lands: it has the real name and the properties its
// openers set, and shows nothing else.
class CardNameViewController_02 : public kit::ViewController {
public:
    CardNameViewController_02() = default;
    bool hasBackBtn = false;
    bool certBackBtn = false;
    bool isFromPhotoError = false;
    std::string className() const override { return "CardNameViewController_02"; }
};
