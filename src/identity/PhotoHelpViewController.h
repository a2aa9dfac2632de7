#pragma once

#include "kit/ui/ViewController.h"

// Stand-in for the photo guide until its own work lands: it has the real name and the properties its
// openers set, and shows nothing else.
class PhotoHelpViewController : public kit::ViewController {
public:
    PhotoHelpViewController() = default;
    bool isFromPhotoVC = false;  // YES: presented by the photo screen; closing hands over to the capture
    std::string className() const override { return "PhotoHelpViewController"; }
};
