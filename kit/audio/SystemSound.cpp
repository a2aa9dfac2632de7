/*
 * Alert sounds are kept in a process-wide table of ids, lengths and completions. create() probes
 * the file only for its length. play() records the id and schedules the completion after that
 * length.
 */
#include "kit/audio/SystemSound.h"

#include "kit/audio/AudioState.h"
#include "kit/foundation/RunLoop.h"

#include "kit/audio/Sndfile.h"

namespace kit {

namespace audio_detail {
// Function-local static shared by every SystemSound call.
SoundState& sounds() {
    static SoundState state;
    return state;
}
}  // namespace audio_detail

namespace {
// How long the vibrator runs for one buzz.
constexpr double kVibrationSeconds = 0.4;
}  // namespace

Result<SystemSoundID> SystemSound::create(const std::string& path) {
    const auto& loaded = Sndfile::load();
    if (!loaded) return fail("cannot read the sound " + path + ": " + loaded.error());
    const Sndfile& sf = **loaded;
    SF_INFO info{};
    SNDFILE* file = sf.sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return fail("cannot read the sound " + path + ": " + sf.sf_strerror(nullptr));
    // The file is opened only to read its frame count and rate; no samples are kept.
    sf.sf_close(file);
    auto& state = audio_detail::sounds();
    SystemSoundID id = state.nextId++;
    // Ids skip kVibrate, so a registered sound never takes the vibrator's id.
    if (id == kVibrate) id = state.nextId++;
    // Example: 16000 frames at 8000 Hz last 2.0 s; a zero rate gives 0 s instead of dividing by
    // zero.
    double seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
    state.sounds[id] = {path, seconds, nullptr};
    return id;
}

void SystemSound::dispose(SystemSoundID id) {
    // Erasing an unknown id does nothing.
    audio_detail::sounds().sounds.erase(id);
}

void SystemSound::setCompletion(SystemSoundID id, std::function<void(SystemSoundID)> completion) {
    auto& state = audio_detail::sounds();
    if (id == kVibrate) {
        state.vibrationCompletion = std::move(completion);
        return;
    }
    if (auto it = state.sounds.find(id); it != state.sounds.end())
        it->second.completion = std::move(completion);
}

void SystemSound::play(SystemSoundID id) {
    auto& state = audio_detail::sounds();
    double seconds = kVibrationSeconds;
    if (id != kVibrate) {
        auto it = state.sounds.find(id);
        // Unknown ids are not recorded as played.
        if (it == state.sounds.end()) return;
        seconds = it->second.seconds;
    }
    state.played.push_back(id);
    // The completion is looked up when the delay ends, so one set after play() still runs, and
    // disposing of the sound first means none runs.
    MainQueue::after(seconds, [id] {
        auto& state = audio_detail::sounds();
        std::function<void(SystemSoundID)> completion;
        if (id == kVibrate) {
            completion = state.vibrationCompletion;
        } else if (auto it = state.sounds.find(id); it != state.sounds.end()) {
            completion = it->second.completion;
        }
        if (completion) completion(id);
    });
}

}  // namespace kit
