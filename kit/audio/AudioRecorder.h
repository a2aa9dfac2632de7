#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kit/foundation/Result.h"

namespace kit {

class AudioRecorder;

// Told on the main loop how a recording ended.
class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder, const std::string& error) = 0;
};

// Records from the current AudioDevice's input into a WAV file.
//
// Making the recorder creates the file (private, 0600; an existing one is replaced); record()
// starts the input; stop() ends it, completes the file and tells the delegate on the main loop.
// stop() may be called from any thread; everything else belongs to the main loop. The delegate is
// held weakly.
class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    enum class Format { LinearPCM, Other };
    // What to record. Only the voice format (8000 Hz, linear PCM, 16-bit, one channel) can be
    // recorded; anything else is refused when the recorder is made.
    struct Settings {
        double sampleRate = 8000.0;
        Format format = Format::LinearPCM;
        int bitDepth = 16;
        int channels = 1;
    };

    static Result<std::shared_ptr<AudioRecorder>> create(const std::string& path, const Settings& settings);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate);
    std::shared_ptr<AudioRecorderDelegate> delegate() const;

    bool prepareToRecord() { return true; }
    // Starts capturing; fails when the microphone input does not start or the recorder was stopped.
    Result<void> record();
    // Ends the recording and completes the file; the delegate hears of it on the main loop.
    void stop();
    bool isRecording() const;
    const std::string& path() const { return path_; }
    // Seconds of sound captured so far.
    double currentTime() const;

    // Levels of what was captured since the last updateMeters(), in decibels of full scale
    // (-160 for silence, 0 for full scale).
    void setMeteringEnabled(bool enabled);
    bool isMeteringEnabled() const;
    void updateMeters();
    double peakPowerForChannel(int channel) const;
    double averagePowerForChannel(int channel) const;

    // Removes the file (stopping first when it records).
    bool deleteRecording();

private:
    struct File;
    AudioRecorder(std::string path, std::shared_ptr<File> file);

    std::string path_;
    std::shared_ptr<File> file_;
    mutable std::mutex mutex_;
    std::weak_ptr<AudioRecorderDelegate> delegate_;
};

}  // namespace kit
