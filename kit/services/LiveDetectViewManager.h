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
// other on the main loop's clock, and then answers as simulation() says. The picture is a face
// image file (the configuration's "livenessFaceImage", else the sample face among the resources)
// re-encoded as JPEG. The user on the screen may cancel ("取消") or make it fail ("模拟失败") at
// any moment.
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

    // --- Simulated capture ---------------------------------------------------------------------
    struct Simulation {
        enum class Outcome { Capture, Cancel, Fail };
        Outcome outcome = Outcome::Capture;
        // The failure's reason text; none makes a failure without a reason.
        std::optional<std::string> failureReason = std::string("未检测到完整动作，请按提示重新检测");
        // The picture handed back; empty: the configured file or the sample face.
        std::string imagePath;
        std::vector<std::string> actions = {"请眨眨眼", "请张张嘴", "请缓慢摇头"};
        double secondsPerAction = 1.0;  // the prompt before the actions lasts as long
    };
    static Simulation& simulation();
    // Captures started since the last reset.
    static int startCount();
    // Back to the default simulation, no presenter, nothing on show.
    static void reset();

    // The file the picture comes from when simulation().imagePath is empty.
    static std::string defaultImagePath();
    // The picture as the capture hands it back (JPEG), or nothing when the file is no picture.
    static std::optional<Data> facePicture(const std::string& path);

private:
    LiveDetectViewManager() = default;
    friend class LiveDetectViewController;
    static LiveDetectViewManager& sharedManagerInstance();
    void finish(Simulation::Outcome outcome, std::optional<std::string> reason);

    std::weak_ptr<ViewController> presenter_;
    Presentation presentation_ = Presentation::Modal;
    std::shared_ptr<ViewController> screen_;
    Completion completion_;
    Cancel cancel_;
    Failed failed_;
};

}  // namespace kit
