#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

class ViewController;

// The face liveness capture as the photo verification uses it: a camera screen that guides the
// user through a few liveness actions and hands back a face picture as JPEG data, or a cancel, or a
// failure with an optional reason text.
//
// This build runs a simulated capture: its screen really comes and goes (modally over the
// presenting screen, or pushed on its navigation stack), shows the guided actions one after the
// other on the main loop's clock, and then answers as LiveDetectSimulation (its own header) says.
// The picture is a face image file (the configuration's "livenessFaceImage", else the sample face
// among the resources) re-encoded as JPEG. The user on the screen may cancel ("取消") or make it
// fail ("模拟失败") at any moment.
class LiveDetectViewManager {
public:
    enum class Presentation { Modal, Push };

    using Completion = std::function<void(const Data& jpeg)>;
    using Cancel = std::function<void()>;
    using Failed = std::function<void(const std::optional<std::string>& reason)>;

    // The one manager, bound to the screen that will show the capture. Binding it again moves it to
    // the new screen (a capture still on show stays with its old one).
    static LiveDetectViewManager& sharedManager(const std::shared_ptr<ViewController>& presenter);

    void setPresentation(Presentation presentation) { presentation_ = presentation; }
    Presentation presentation() const { return presentation_; }

    // Shows the capture screen and starts the guided actions; exactly one of the three callbacks
    // follows on the main loop. On a cancel or a failure the capture screen has already gone; after
    // a completion it stays until closeDetectView(). A start while a capture is on show is ignored.
    void startDetect(Completion completion, Cancel cancel, Failed failed);
    // Takes the capture screen away (nothing when none is on show).
    void closeDetectView();
    bool isCapturing() const;

private:
    LiveDetectViewManager() = default;
    friend class LiveDetectViewController;
    friend struct LiveDetectSimulation;
    enum class Ending { Capture, Cancel, Fail };
    static LiveDetectViewManager& sharedManagerInstance();
    void finish(Ending ending, std::optional<std::string> reason);
    // Nothing on show, no presenter, no callbacks.
    void clear();

    std::weak_ptr<ViewController> presenter_;
    Presentation presentation_ = Presentation::Modal;
    std::shared_ptr<ViewController> screen_;
    Completion completion_;
    Cancel cancel_;
    Failed failed_;
};

}  // namespace kit
