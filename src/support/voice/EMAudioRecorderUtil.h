#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioRecorder.h"
#include "support/voice/VoiceError.h"

// Records one WAV file at a time for the voice kit. One shared instance, made on first use, lives
// for the process; main loop only (the stop itself runs on a worker thread). Callers reach it as
// EMAudioRecorderUtil::sharedInstance()->...
class EMAudioRecorderUtil : public kit::AudioRecorderDelegate,
                            public std::enable_shared_from_this<EMAudioRecorderUtil> {
public:
    using StartCompletion = std::function<void(OptionalVoiceError)>;
    // The recorded file's path, or none when the recording did not end well.
    using StopCompletion = std::function<void(std::optional<std::string>)>;

    static std::shared_ptr<EMAudioRecorderUtil> sharedInstance();
    // Going away with a recording on hand deletes its file.
    ~EMAudioRecorderUtil() override;

    // Yes while a recorder exists.
    bool isRecording() const { return recorder_ != nullptr; }
    // Records to `path` with its extension replaced by "wav". The completion hears none once
    // recording runs, or "Failed to initialize AVAudioRecorder".
    void asyncStartRecordingWithPreparePath(const std::string& path, StartCompletion completion);
    // Stops the recorder on a worker thread; the completion hears the file's path when the
    // recorder reports that it finished.
    void asyncStopRecordingWithCompletion(StopCompletion completion);
    // Drops the recorder without telling anyone; the file stays.
    void cancelCurrentRecording();

    std::shared_ptr<kit::AudioRecorder> recorder() const { return recorder_; }
    void setRecorder(std::shared_ptr<kit::AudioRecorder> recorder) { recorder_ = std::move(recorder); }
    // 8000 Hz, linear PCM, 16-bit, one channel unless set otherwise.
    const kit::AudioRecorder::Settings& recordSetting();
    void setRecordSetting(kit::AudioRecorder::Settings setting) { recordSetting_ = setting; }

    std::optional<double> startDate() const { return startDate_; }
    std::optional<double> endDate() const { return endDate_; }

    void audioRecorderDidFinishRecording(kit::AudioRecorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(kit::AudioRecorder& recorder, const std::string& error) override;

private:
    std::optional<double> startDate_;
    std::optional<double> endDate_;  // kept for its readers; nothing sets it
    StopCompletion recordFinish_;
    std::shared_ptr<kit::AudioRecorder> recorder_;
    std::optional<kit::AudioRecorder::Settings> recordSetting_;
};
