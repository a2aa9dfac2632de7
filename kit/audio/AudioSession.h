#pragma once

#include <functional>
#include <string>

#include "kit/foundation/Result.h"

namespace kit {

// How the app's sound fits with the rest of the phone: its category (ambient sound that mixes
// with others, playback, or recording) and whether the app holds the audio now. One per process;
// main loop only. AudioSimulation stands behind it (a failing activation, the record-permission
// prompt, the record of changes).
class AudioSession {
public:
    enum class Category { SoloAmbient, Ambient, Playback, Record };
    enum class Deactivation { Plain, NotifyOthers };

    static AudioSession& shared();

    Category category() const;
    // The platform's default is SoloAmbient until the app sets one.
    Result<void> setCategory(Category category);
    bool isActive() const;
    // `deactivation` says whether other apps are told they may play again when the app lets go.
    Result<void> setActive(bool active, Deactivation deactivation = Deactivation::Plain);

    // Whether the session can ask the user for the microphone (it always can here).
    bool offersRecordPermissionRequest() const { return true; }
    // Asks the user for the microphone. An answer already given comes back at once; otherwise the
    // prompt is up and the answer comes on the main loop when the user gives it.
    void requestRecordPermission(std::function<void(bool granted)> answer);

    static const char* name(Category category);
};

}  // namespace kit
