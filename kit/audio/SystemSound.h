#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/foundation/Result.h"

namespace kit {

using SystemSoundID = std::uint32_t;

// Short alert sounds and the vibrator. What is played is recorded (AudioSimulation reads it); the
// sound's completion runs on the main loop once its length has passed on the loop's clock. Main
// loop only.
class SystemSound {
public:
    // The vibrator, as a sound id of its own.
    static constexpr SystemSoundID kVibrate = 4095;

    // Registers a short sound file (anything libsndfile reads) and gives its id.
    static Result<SystemSoundID> create(const std::string& path);
    static void dispose(SystemSoundID id);
    // Runs after each play of the sound has ended, until it is replaced or the sound disposed of.
    static void setCompletion(SystemSoundID id, std::function<void(SystemSoundID)> completion);
    // Plays a registered sound or vibrates (kVibrate); an unknown id does nothing.
    static void play(SystemSoundID id);
};

}  // namespace kit
