#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Image.h"

// The picture at a web address, read whole on the calling thread: for a PhotoQueue's work, never
// the main loop. Nothing when the address is not http(s), the server does not answer 2xx, the
// answer is larger than a picture may be, or it does not decode.
std::shared_ptr<kit::Image> pictureAtAddress(const std::string& address);

// A screen's own queue for photo downloads: its operations run side by side on the app's workers
// (kit::BackgroundQueue), so the screen's blocking reads hold up neither the main loop nor each
// other.
class PhotoQueue {
public:
    void addOperation(std::function<void()> operation);
};
