#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// Controls of the simulated liveness capture behind LiveDetectViewManager, for tests, the window
// and scripts: how the next captures end, what they show and hand back, and how many started.
struct LiveDetectSimulation {
    enum class Outcome { Capture, Cancel, Fail };
    Outcome outcome = Outcome::Capture;
    // The failure's reason text; none makes a failure without a reason.
    std::optional<std::string> failureReason = std::string("未检测到完整动作，请按提示重新检测");
    // The picture handed back; empty: the configured file or the sample face.
    std::string imagePath;
    std::vector<std::string> actions = {"请眨眨眼", "请张张嘴", "请缓慢摇头"};
    double secondsPerAction = 1.0;  // the prompt before the actions lasts as long

    // How captures behave from now on: the one place a test changes it.
    static LiveDetectSimulation& shared();
    // Captures started since the last reset.
    static int startCount();
    // The default simulation, no presenter, nothing on show.
    static void reset();

    // The file the picture comes from when imagePath is empty: the configuration's
    // "livenessFaceImage", else the sample face among the resources.
    static std::string defaultImagePath();
    // The picture as the capture hands it back (JPEG), or nothing when the file is no picture.
    static std::optional<Data> facePicture(const std::string& path);
};

}  // namespace kit
