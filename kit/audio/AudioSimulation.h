#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioSession.h"
#include "kit/audio/FakeAudioDevice.h"
#include "kit/audio/SystemSound.h"

namespace kit {

// The controls behind the audio faces, for tests and the headless runner: the fake device, the
// session's record, the record-permission prompt, the sensor and what was played or vibrated.
class AudioSimulation {
public:
    // A fresh FakeAudioDevice installed, the session at its defaults (SoloAmbient, inactive, an
    // empty record, activation working, the microphone granted), no sounds registered or played,
    // a proximity sensor present and far from the user, monitoring off.
    static void reset();

    // The installed device when it is the fake one.
    static std::shared_ptr<FakeAudioDevice> device();

    // Session changes in order, as "category Ambient", "active", "inactive", "inactive notify".
    static std::vector<std::string> sessionChanges();
    // Makes activating and deactivating the session fail (another app holds the audio).
    static void setActivationFails(bool fails);

    // The user's answer to the microphone prompt; nothing: not answered yet (the prompt stays up
    // until answerRecordPermission()).
    static void setRecordPermission(std::optional<bool> granted);
    static void answerRecordPermission(bool granted);
    static int recordPermissionRequests();

    // Sounds played, in order, vibrations (SystemSound::kVibrate) among them, and the registered
    // file of a sound id.
    static std::vector<SystemSoundID> playedSounds();
    static int vibrations();
    static std::optional<std::string> soundFile(SystemSoundID id);

    static void setProximitySensorPresent(bool present);
    static bool proximitySensorPresent();
    // Moves the phone to or from the ear; posts the change when monitoring is on.
    static void setCloseToUser(bool close);
};

}  // namespace kit
