#pragma once

namespace kit {
class ViewController;
}

// What a popup screen asks of the screen it lies over when the user is done with it. A screen that
// does not take the call leaves the popup where it is.
class DismissDelegate {
public:
    virtual ~DismissDelegate() = default;
    virtual void dimissCurrentVC(kit::ViewController& popup) { (void)popup; }
};
