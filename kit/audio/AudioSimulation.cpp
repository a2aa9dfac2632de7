/*
 * Drives the audio state from tests and the headless runner. It writes the same audio_detail
 * structures that AudioSession and the proximity and sound code read. Setters change that state
 * directly. Answering permission releases queued callbacks, and moving the phone posts a
 * notification only when monitoring is on.
 */
#include "kit/audio/AudioSimulation.h"

#include "kit/audio/AudioState.h"
#include "kit/audio/ProximitySensor.h"
#include "kit/foundation/NotificationCenter.h"

namespace kit {

void AudioSimulation::reset() {
    AudioDevice::install(std::make_shared<FakeAudioDevice>());
    // Assigning default-built state also drops any permission answers still queued, without
    // calling them.
    audio_detail::session() = {};
    audio_detail::sounds() = {};
    audio_detail::proximity() = {};
}

std::shared_ptr<FakeAudioDevice> AudioSimulation::device() {
    // Null when the installed device is not a FakeAudioDevice.
    return std::dynamic_pointer_cast<FakeAudioDevice>(AudioDevice::current());
}

std::vector<std::string> AudioSimulation::sessionChanges() {
    return audio_detail::session().changes;
}

void AudioSimulation::setActivationFails(bool fails) {
    audio_detail::session().activationFails = fails;
}

void AudioSimulation::setRecordPermission(std::optional<bool> granted) {
    audio_detail::session().recordPermission = granted;
}

void AudioSimulation::answerRecordPermission(bool granted) {
    auto& s = audio_detail::session();
    s.recordPermission = granted;
    // The queue is moved out before the answers run, so the loop walks its own copy whatever the
    // answers do to the session; new requests are answered at once because the answer is now
    // stored.
    auto pending = std::move(s.pendingPermission);
    s.pendingPermission.clear();
    for (auto& answer : pending) answer(granted);
}

int AudioSimulation::recordPermissionRequests() {
    return audio_detail::session().permissionRequests;
}

std::vector<SystemSoundID> AudioSimulation::playedSounds() {
    return audio_detail::sounds().played;
}

int AudioSimulation::vibrations() {
    int n = 0;
    // For example, played {3, kVibrate, kVibrate} counts 2.
    for (auto id : audio_detail::sounds().played) n += id == SystemSound::kVibrate;
    return n;
}

std::optional<std::string> AudioSimulation::soundFile(SystemSoundID id) {
    auto& sounds = audio_detail::sounds().sounds;
    auto it = sounds.find(id);
    if (it == sounds.end()) return std::nullopt;
    return it->second.path;
}

void AudioSimulation::setProximitySensorPresent(bool present) {
    auto& state = audio_detail::proximity();
    state.present = present;
    // Removing the sensor also turns monitoring off.
    if (!present) state.monitoring = false;
}

bool AudioSimulation::proximitySensorPresent() {
    return audio_detail::proximity().present;
}

void AudioSimulation::setCloseToUser(bool close) {
    auto& state = audio_detail::proximity();
    bool changed = state.close != close;
    state.close = close;
    // Posts only on a real change: setting close twice posts once.
    if (changed && state.monitoring)
        NotificationCenter::defaultCenter().post(kProximityStateDidChangeNotification);
}

}  // namespace kit
