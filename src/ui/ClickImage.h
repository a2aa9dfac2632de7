#pragma once

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/ViewController.h"

// A picture that enlarges when tapped, as ImageBrowser shows one: the picture leaves its place and
// zooms to the full width over a shade of the window that darkens to black at alpha 0.5; a tap on
// the shade zooms it back. With `clickToViewController` set, a tap instead zooms a picture of that
// screen to the full screen and presents the screen; dismissClickView takes it away again.
class ClickImage : public kit::ImageView {
public:
    explicit ClickImage(const kit::Rect& frame = {}) : kit::ImageView(frame) {}
    std::string className() const override { return "ClickImage"; }

    // With true: taps enlarge the picture, in `duration` 0.3 s. The flag itself is not kept, so
    // canClick() stays false.
    void canClickIt(bool canClick);
    bool canClick() const { return canClick_; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    const std::shared_ptr<kit::ViewController>& clickToViewController() const {
        return clickToViewController_;
    }
    void setClickToViewController(std::shared_ptr<kit::ViewController> screen) {
        clickToViewController_ = std::move(screen);
    }
    // Takes the presented screen away and zooms its picture back onto this one.
    void dismissClickView();

    // The overlay on show, if any (for tests).
    const std::shared_ptr<kit::View>& overlay() const { return overlay_; }

private:
    void clicked();
    void zoomIn();
    void zoomOut();
    void zoomToScreen();
    // Takes a finished zoom's overlay off the window.
    void removeOverlay(const std::shared_ptr<kit::View>& overlay);

    bool canClick_ = false;
    double duration_ = 0;
    std::shared_ptr<kit::ViewController> clickToViewController_;
    std::shared_ptr<kit::View> overlay_;
    std::shared_ptr<kit::ImageView> enlarged_;
    std::weak_ptr<kit::ViewController> presenter_;
    kit::Rect startFrame_;
};
