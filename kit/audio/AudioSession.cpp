/*
 * Backs the process-wide audio session with the plain state in audio_detail::session(), which
 * AudioSimulation also reads and sets. Each setter changes that state and appends a line to its
 * change record. Permission requests are answered from the stored answer, or queued until the
 * simulation gives one.
 */
#include "kit/audio/AudioSession.h"

#include "kit/audio/AudioState.h"

namespace kit {

namespace audio_detail {
SessionState& session() {
    // Kept on the heap and never freed, so queued permission answers outlive static destruction.
    static SessionState& state = *new SessionState;  // never destroyed: screens' answers wait in it
    return state;
}
}  // namespace audio_detail

AudioSession& AudioSession::shared() {
    static AudioSession& instance = *new AudioSession;
    return instance;
}

AudioSession::Category AudioSession::category() const {
    return audio_detail::session().category;
}

// Never fails; the record gains a line such as "category Playback".
Result<void> AudioSession::setCategory(Category category) {
    auto& s = audio_detail::session();
    s.category = category;
    s.changes.push_back(std::string("category ") + name(category));
    return {};
}

bool AudioSession::isActive() const {
    return audio_detail::session().active;
}

Result<void> AudioSession::setActive(bool active, Deactivation deactivation) {
    auto& s = audio_detail::session();
    // A failing activation blocks deactivating too, and leaves the state and the record unchanged.
    if (s.activationFails) return fail("the audio is held by another app");
    s.active = active;
    s.changes.push_back(active                                       ? "active"
                        : deactivation == Deactivation::NotifyOthers ? "inactive notify"
                                                                     : "inactive");
    return {};
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> answer) {
    auto& s = audio_detail::session();
    // Every request is counted, including those whose answer is already known or that pass no
    // callback.
    s.permissionRequests++;
    if (s.recordPermission) {
        // A known answer is given synchronously, inside this call.
        if (answer) answer(*s.recordPermission);
        return;
    }
    if (answer) s.pendingPermission.push_back(std::move(answer));
}

const char* AudioSession::name(Category category) {
    switch (category) {
        case Category::SoloAmbient:
            return "SoloAmbient";
        case Category::Ambient:
            return "Ambient";
        case Category::Playback:
            return "Playback";
        case Category::Record:
            return "Record";
    }
    // Reached only for a value outside the four categories.
    return "?";
}

}  // namespace kit
