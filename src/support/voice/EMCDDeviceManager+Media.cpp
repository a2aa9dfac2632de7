// Playing and recording voice files, with the audio session switched around them.
#include "support/voice/EMCDDeviceManager.h"

#include "kit/audio/AmrCodec.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "support/voice/EMAudioPlayerUtil.h"
#include "support/voice/EMAudioRecorderUtil.h"

#include <filesystem>

namespace {
// Replaces or appends the extension: "dir/abc.amr" gives "dir/abc.wav", and "dir/abc" gives
// "dir/abc.wav".
std::string withExtension(const std::string& path, const char* extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

bool fileExists(const std::string& path) {
    // The error_code overload makes a missing or unreadable path read as false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Recordings are named by the chat; a name can only ever be a file of the chat buffer folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

kit::AudioSession::Category categoryOfCode(int code) {
    switch (code) {
        case 2:
            return kit::AudioSession::Category::Record;
        case 1:
            return kit::AudioSession::Category::Playback;
        default:
            return kit::AudioSession::Category::Ambient;
    }
}
}  // namespace

// The category is changed only when it differs from the last one recorded, and activation only
// when isActive flips. A call of (1,true) from idle sets Playback and activates the session. A
// later call of (0,false) sets Ambient and deactivates with NotifyOthers. currActive_ is updated
// before the session call. currCategory_ is updated only after it succeeds, so after a failed
// activation the next call sets the category again. Any failure is reported as
// failedToInitializePlayer.
OptionalVoiceError EMCDDeviceManager::setupAudioSessionCategory(int category, bool isActive) {
    const bool activeChanged = isActive != currActive_;
    currActive_ = isActive;
    auto& session = kit::AudioSession::shared();
    const auto wanted = categoryOfCode(category);
    if (currCategory_ != wanted) (void)session.setCategory(wanted);
    if (activeChanged) {
        auto result = session.setActive(isActive, isActive ? kit::AudioSession::Deactivation::Plain
                                                           : kit::AudioSession::Deactivation::NotifyOthers);
        if (!result) return voice_errors::failedToInitializePlayer();
    }
    currCategory_ = wanted;
    return std::nullopt;
}

// Playing stops and the session always goes back to inactive ambient;
// stopPlayingWithChangeCategory(false) leaves the session alone.
void EMCDDeviceManager::stopPlaying() {
    EMAudioPlayerUtil::sharedInstance()->stopCurrentPlaying();
    (void)setupAudioSessionCategory(0, false);
}

void EMCDDeviceManager::stopPlayingWithChangeCategory(bool isChange) {
    EMAudioPlayerUtil::sharedInstance()->stopCurrentPlaying();
    if (isChange) (void)setupAudioSessionCategory(0, false);
}

bool EMCDDeviceManager::isPlaying() const {
    return EMAudioPlayerUtil::sharedInstance()->isPlaying();
}

void EMCDDeviceManager::asyncPlayingWithPath(const std::string& path, PlayCompletion completion) {
    auto player = EMAudioPlayerUtil::sharedInstance();
    // When a voice is already playing, the session is already set for playback, so only the old
    // player is stopped and its completion is dropped.
    if (player->isPlaying())
        player->stopCurrentPlaying();
    else
        (void)setupAudioSessionCategory(1, true);

    const std::string wavPath = withExtension(path, "wav");
    // An existing WAV sibling is reused; otherwise it is converted from the AMR file once and kept
    // for later plays.
    if (fileExists(wavPath) || convertAMR(path, wavPath)) {
        std::weak_ptr<EMCDDeviceManager> weak = weak_from_this();
        // The wrapper resets the session before the caller hears the result, and its weak capture
        // keeps the manager from being held alive by the player.
        player->asyncPlayingWithPath(wavPath, [weak, completion](OptionalVoiceError error) {
            if (auto self = weak.lock()) (void)self->setupAudioSessionCategory(0, false);
            if (completion) completion(error);
        });
        return;
    }
    if (completion) completion(voice_errors::fileFormatConversionFailed());
}

bool EMCDDeviceManager::convertAMR(const std::string& amrFilePath, const std::string& wavFilePath) {
    // Success is judged by whether the output file exists afterwards, so codec errors are only
    // logged.
    if (!fileExists(amrFilePath)) return false;
    if (auto done = kit::AmrCodec::convertAmrToWav(amrFilePath, wavFilePath); !done)
        kit::Log::write(done.error());
    return fileExists(wavFilePath);
}

bool EMCDDeviceManager::convertWAV(const std::string& wavFilePath, const std::string& amrFilePath) {
    if (!fileExists(wavFilePath)) return false;
    if (auto done = kit::AmrCodec::convertWavToAmr(wavFilePath, amrFilePath); !done)
        kit::Log::write(done.error());
    return fileExists(amrFilePath);
}

bool EMCDDeviceManager::isRecording() const {
    return EMAudioRecorderUtil::sharedInstance()->isRecording();
}

void EMCDDeviceManager::asyncStartRecordingWithFileName(const std::string& fileName,
                                                        StartRecordingCompletion completion) {
    // The checks run before the session is touched, so a refused start leaves the session
    // unchanged.
    if (isRecording()) {
        if (completion) completion(voice_errors::recordVoiceIsNotOverYet());
        return;
    }
    if (!isPlainFileName(fileName)) {
        if (completion) completion(voice_errors::fileNameNotExist());
        return;
    }
    (void)setupAudioSessionCategory(2, true);
    // Stop measures duration from this time, which is taken before the folder is made and before
    // the recorder starts.
    recorderStartDate_ = kit::RunLoop::main().now();

    const std::string folder = chatBufferFolder();
    // A folder that cannot be made is only logged; the recorder then fails to be created and the
    // completion hears failedToInitializeRecorder.
    if (auto made = kit::Files::makePrivateFolders(folder); !made) kit::Log::write(made.error());
    EMAudioRecorderUtil::sharedInstance()->asyncStartRecordingWithPreparePath(folder + "/" + fileName,
                                                                              std::move(completion));
}

void EMCDDeviceManager::asyncStopRecordingWithCompletion(StopRecordingCompletion completion) {
    auto recorder = EMAudioRecorderUtil::sharedInstance();
    // The "not yet begun" check applies only when there is a completion; without one, the stop
    // goes ahead.
    if (completion && !recorder->isRecording()) {
        completion(std::nullopt, 0, voice_errors::recordingHasNotYetBegun());
        return;
    }
    recorderEndDate_ = kit::RunLoop::main().now();
    // A missing start time counts as zero length. A start at 10.0 and a stop at 10.6 give 0.6,
    // which is too short; a stop at 13.7 gives 3.7.
    const double duration = *recorderEndDate_ - recorderStartDate_.value_or(*recorderEndDate_);
    std::weak_ptr<EMCDDeviceManager> weak = weak_from_this();

    if (duration < recordMinDuration()) {
        if (completion) completion(std::nullopt, 0, voice_errors::recordingTimeIsTooShort());
        // The short recording is let go a moment later; its WAV file stays as it is.
        kit::MainQueue::after(1.0, [weak] {
            EMAudioRecorderUtil::sharedInstance()->asyncStopRecordingWithCompletion(
                [weak](std::optional<std::string>) {
                    if (auto self = weak.lock()) (void)self->setupAudioSessionCategory(0, false);
                });
        });
        return;
    }

    // Truncates toward zero, so 3.7 seconds is reported as 3.
    const auto seconds = static_cast<std::int64_t>(duration);
    recorder->asyncStopRecordingWithCompletion(
        [weak, completion, seconds](std::optional<std::string> recordPath) {
            // Without a completion, this returns before the session reset below.
            if (!completion) return;
            auto self = weak.lock();
            // When the recording did not end well there is no path, so the completion is not
            // called, but the session is still reset.
            if (recordPath && self) {
                const std::string amrPath = withExtension(*recordPath, "amr");
                // The WAV file is removed only once its AMR file exists; amrPath is passed on
                // either way.
                if (self->convertWAV(*recordPath, amrPath)) {
                    std::error_code ec;
                    std::filesystem::remove(*recordPath, ec);
                }
                completion(amrPath, seconds, std::nullopt);
            }
            if (self) (void)self->setupAudioSessionCategory(0, false);
        });
}

void EMCDDeviceManager::cancelCurrentRecording() {
    // Only the recorder is dropped: no completion is called and the audio session keeps its
    // recording category.
    EMAudioRecorderUtil::sharedInstance()->cancelCurrentRecording();
}
