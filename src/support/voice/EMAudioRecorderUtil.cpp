/*
 * Records one WAV file at a time through a process-wide instance that is made once under callOnce
 * and never destroyed. Starting builds a recorder from recordSetting(), turns metering on,
 * registers this as the recorder's delegate and starts the microphone. The start completion is
 * called right away. Stopping stores the stop completion and stops the device on a background
 * queue. The recorder's finish callback then hands the path to that completion and drops the
 * recorder. Cancelling first unhooks the delegate, so no finish callback reaches the stored
 * completion.
 */
#include "support/voice/EMAudioRecorderUtil.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <filesystem>
#include <system_error>

std::shared_ptr<EMAudioRecorderUtil> EMAudioRecorderUtil::sharedInstance() {
    static kit::OnceFlag once;
    static auto* instance = new std::shared_ptr<EMAudioRecorderUtil>();  // never destroyed, as the device manager
    kit::callOnce(once, [] { *instance = std::make_shared<EMAudioRecorderUtil>(); });
    return *instance;
}

EMAudioRecorderUtil::~EMAudioRecorderUtil() {
    if (recorder_) {
        recorder_->setDelegate({});
        recorder_->deleteRecording();
    }
}

const kit::AudioRecorder::Settings& EMAudioRecorderUtil::recordSetting() {
    // The defaults are filled in lazily, so a setRecordSetting made before the first start wins.
    if (!recordSetting_)
        recordSetting_ = kit::AudioRecorder::Settings{8000.0, kit::AudioRecorder::Format::LinearPCM, 16, 1};
    return *recordSetting_;
}

void EMAudioRecorderUtil::asyncStartRecordingWithPreparePath(const std::string& path,
                                                             StartCompletion completion) {
    // "chatbuffer/abc" becomes "chatbuffer/abc.wav", and "abc.amr" also becomes "abc.wav".
    const std::string wavPath = std::filesystem::path(path).replace_extension("wav").string();
    auto recorder = kit::AudioRecorder::create(wavPath, recordSetting());
    if (!recorder) {
        kit::Log::write("recorder: " + recorder.error());
        recorder_ = nullptr;
        if (completion) completion(voice_errors::failedToInitializeRecorder());
        return;
    }
    recorder_ = *recorder;
    // This start time is this class's own; the device manager keeps its own start time for
    // measuring duration.
    startDate_ = kit::RunLoop::main().now();
    recorder_->setMeteringEnabled(true);
    recorder_->setDelegate(weak_from_this());
    // A microphone that will not start is a recorder that could not be made, not a recording.
    if (auto started = recorder_->record(); !started) {
        kit::Log::write("recorder: " + started.error());
        recorder_->setDelegate({});
        recorder_ = nullptr;
        if (completion) completion(voice_errors::failedToInitializeRecorder());
        return;
    }
    if (completion) completion(std::nullopt);
}

void EMAudioRecorderUtil::asyncStopRecordingWithCompletion(StopCompletion completion) {
    // The completion is stored even when there is no recorder, and it waits there until a later
    // stop replaces it or a cancel clears it.
    recordFinish_ = std::move(completion);
    auto recorder = recorder_;
    if (!recorder) return;
    try {
        // The lambda holds its own shared_ptr, so the recorder lives until stop returns, even if
        // recorder_ is cleared meanwhile.
        kit::BackgroundQueue::async([recorder] { recorder->stop(); });
    } catch (const std::system_error&) {
        recorder->stop();  // no worker to be had: the device is stopped here, and the end comes as ever
    }
}

void EMAudioRecorderUtil::cancelCurrentRecording() {
    if (recorder_) {
        // Unhooking the delegate before stop means the finish callback that stop triggers is not
        // delivered here.
        recorder_->setDelegate({});
        if (recorder_->isRecording()) recorder_->stop();
        recorder_ = nullptr;
    }
    recordFinish_ = nullptr;
}

void EMAudioRecorderUtil::audioRecorderDidFinishRecording(kit::AudioRecorder& recorder, bool successfully) {
    // A finish from a recorder that is no longer current, because it was cancelled or replaced, is
    // ignored.
    if (&recorder != recorder_.get()) return;
    std::optional<std::string> path;
    if (successfully) path = recorder.path();
    // Cleared before the call, so a completion that records again keeps its own recorder.
    auto finish = std::exchange(recordFinish_, nullptr);
    auto finished = std::exchange(recorder_, nullptr);
    finished->setDelegate({});
    if (finish) finish(path);
}

void EMAudioRecorderUtil::audioRecorderEncodeErrorDidOccur(kit::AudioRecorder&, const std::string&) {
    // The error is only logged: recorder_ and the stop completion stay as they are.
    kit::Log::write("audioRecorderEncodeErrorDidOccur");
}
