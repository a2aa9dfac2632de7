#pragma once

#include "kit/ui/ViewController.h"

// Stand-in until this screen's own work lands: it has the real name and the properties its
// openers set, and shows nothing else.
class QRMainViewController : public kit::ViewController {
public:
    explicit QRMainViewController(int column = 0) : column_(column) {}
    // The page the tab screen starts on (0 home, 1 web app, 2 personal centre, 3 about).
    int column() const { return column_; }

private:
    int column_;

public:
    std::string className() const override { return "QRMainViewController"; }
};
