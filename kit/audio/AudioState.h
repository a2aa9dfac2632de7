/*
 * Plain structs hold the audio state that AudioSession, AudioSimulation and the sound and sensor
 * code share, each reached through one accessor.
 */
#pragma once

// The state behind the audio faces, shared by them and AudioSimulation. Not for the app.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioSession.h"
#include "kit/audio/SystemSound.h"

namespace kit::audio_detail {

struct SessionState {
    AudioSession::Category category = AudioSession::Category::SoloAmbient;
    bool active = false;
    bool activationFails = false;
    std::vector<std::string> changes;
    // Nothing means not answered yet, and requests wait in pendingPermission.
    std::optional<bool> recordPermission = true;
    std::vector<std::function<void(bool)>> pendingPermission;
    int permissionRequests = 0;
};

struct RegisteredSound {
    std::string path;
    double seconds = 0;
    std::function<void(SystemSoundID)> completion;
};

struct SoundState {
    std::map<SystemSoundID, RegisteredSound> sounds;
    // Ids handed out start at 1.
    SystemSoundID nextId = 1;
    // Every play in order, repeats included.
    std::vector<SystemSoundID> played;
    std::function<void(SystemSoundID)> vibrationCompletion;
};

struct ProximityState {
    bool present = true;
    bool monitoring = false;
    bool close = false;
};

SessionState& session();
SoundState& sounds();
ProximityState& proximity();

}  // namespace kit::audio_detail
