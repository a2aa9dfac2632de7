/*
 * Records microphone input into a 16-bit mono WAV file through libsndfile. create() checks the
 * settings, opens a private file and hands its descriptor to libsndfile. record() then installs a
 * device sink that writes each block and feeds the meters. A File record, guarded by its own
 * mutex, is shared by the recorder and that sink, so the device thread and main-loop calls see the
 * same flags. stop() or the destructor ends the input and closes the file; only stop() reports to
 * the delegate, and it does so on the main loop.
 */
#include "kit/audio/AudioRecorder.h"

#include "kit/audio/AudioDevice.h"
#include "kit/audio/WavFile.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"

#include "kit/audio/Sndfile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kit {

// The open file and what the device thread adds to it. Shared with the device's sink.
struct AudioRecorder::File {
    // Guards every field below; the device thread's sink and the recorder's methods both take it.
    std::mutex mutex;
    SNDFILE* sound = nullptr;
    bool recording = false;
    // One-way: once set, record() refuses and a second stop() returns at once.
    bool stopped = false;
    // Set on the first short write, so the error is posted once and stop() reports failure.
    bool writeFailed = false;
    std::size_t samples = 0;
    bool metering = false;
    int peakSince = 0;        // largest magnitude since the last meter update
    double squaresSince = 0;  // for the average
    std::size_t countSince = 0;
    // Results of the last updateMeters(); -160 stands for silence or no data.
    double peakDb = -160;
    double averageDb = -160;
};

namespace {
// libsndfile, once a recording's file is open (create() loaded it).
const Sndfile& sndfile() {
    // Reached only after create() has seen the load succeed, so the result is unwrapped without a
    // check.
    return **Sndfile::load();
}

// `level` is a fraction of full scale: 0.5 gives 20 * log10(0.5), about -6.02 dB. Zero gives -160,
// and very small levels are held at -160.
double decibels(double level) {
    return level <= 0 ? -160.0 : std::max(-160.0, 20.0 * std::log10(level));
}
}  // namespace

Result<std::shared_ptr<AudioRecorder>> AudioRecorder::create(const std::string& path,
                                                             const Settings& settings) {
    // The settings are checked before any file is touched, so a refusal leaves the disk as it was.
    if (settings.sampleRate != kVoiceSampleRate || settings.format != Format::LinearPCM ||
        settings.bitDepth != 16 || settings.channels != 1)
        return fail("only 8000 Hz, 16-bit, one-channel linear PCM can be recorded");
    const auto& loaded = Sndfile::load();
    if (!loaded) return fail("cannot write " + path + ": " + loaded.error());
    int fd = Files::openPrivate(path);
    if (fd < 0) return fail("cannot create " + path + ": " + std::strerror(errno));
    SF_INFO info{};
    info.samplerate = kVoiceSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_TRUE gives libsndfile the descriptor to close at sf_close. On failure the descriptor is
    // still ours, so it is closed here and the new file removed.
    SNDFILE* sound = sndfile().sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!sound) {
        ::close(fd);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + sndfile().sf_strerror(nullptr));
    }
    auto file = std::make_shared<File>();
    file->sound = sound;
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(path, std::move(file)));
}

AudioRecorder::AudioRecorder(std::string path, std::shared_ptr<File> file)
    : path_(std::move(path)), file_(std::move(file)) {}

// Closes the file under the lock, so a sink call that runs at the same time finds no handle and
// returns. The input is stopped only after the lock is released, because the sink takes the same
// mutex. The delegate is not told.
AudioRecorder::~AudioRecorder() {
    bool wasRecording = false;
    {
        std::lock_guard lock(file_->mutex);
        wasRecording = file_->recording;
        file_->recording = false;
        file_->stopped = true;
        if (file_->sound) sndfile().sf_close(file_->sound);
        file_->sound = nullptr;
    }
    if (wasRecording) AudioDevice::current()->stopInput();
}

// The delegate has a mutex of its own, apart from the file's.
void AudioRecorder::setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AudioRecorderDelegate> AudioRecorder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

Result<void> AudioRecorder::record() {
    {
        std::lock_guard lock(file_->mutex);
        if (file_->stopped || !file_->sound) return fail("the recording has ended");
        if (file_->recording) return {};
        // Set before the input starts, so blocks that arrive at once are written. A second call
        // while recording succeeds without restarting the input.
        file_->recording = true;
    }
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    auto file = file_;
    auto started =
        AudioDevice::current()->startInput([file, weak](const std::int16_t* in, std::size_t count) {
            std::lock_guard lock(file->mutex);
            if (!file->recording || !file->sound) return;
            sf_count_t written = sndfile().sf_write_short(file->sound, in, static_cast<sf_count_t>(count));
            file->samples += written > 0 ? static_cast<std::size_t>(written) : 0;
            // The error text is read while the handle is still open and the lock held, then
            // carried to the main loop by value.
            if (written != static_cast<sf_count_t>(count) && !file->writeFailed) {
                file->writeFailed = true;
                MainQueue::async([weak, error = std::string(sndfile().sf_strerror(file->sound))] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto delegate = self->delegate())
                        delegate->audioRecorderEncodeErrorDidOccur(*self, error);
                });
            }
            if (file->metering) {
                for (std::size_t i = 0; i < count; ++i) {
                    int magnitude = std::abs(static_cast<int>(in[i]));
                    file->peakSince = std::max(file->peakSince, magnitude);
                    // Squares are summed as doubles: a few blocks of full-scale samples, each
                    // 32768 squared, would overflow an int.
                    file->squaresSince += static_cast<double>(in[i]) * in[i];
                }
                file->countSince += count;
            }
        });
    if (!started) {
        std::lock_guard lock(file_->mutex);
        // Cleared so that a later record() can try the input again.
        file_->recording = false;
        return fail(started.error());
    }
    return {};
}

void AudioRecorder::stop() {
    SNDFILE* sound = nullptr;
    bool wasRecording = false;
    {
        std::lock_guard lock(file_->mutex);
        // The handle is taken out under the lock. The input is then stopped and the file closed
        // outside it, and a late sink call finds recording false and writes nothing.
        if (file_->stopped) return;
        file_->stopped = true;
        wasRecording = file_->recording;
        file_->recording = false;
        sound = file_->sound;
        file_->sound = nullptr;
    }
    if (wasRecording) AudioDevice::current()->stopInput();
    bool ok = sound && sndfile().sf_close(sound) == 0;
    {
        // Read again after stopInput(), since a sink call that ran before the input stopped may
        // have set writeFailed.
        std::lock_guard lock(file_->mutex);
        ok = ok && !file_->writeFailed;
    }
    // Posted even when stop() runs on another thread, so the delegate always hears on the main
    // loop, and only if the recorder still exists.
    MainQueue::async([weak = weak_from_this(), ok] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->audioRecorderDidFinishRecording(*self, ok);
    });
}

bool AudioRecorder::isRecording() const {
    std::lock_guard lock(file_->mutex);
    return file_->recording;
}

double AudioRecorder::currentTime() const {
    std::lock_guard lock(file_->mutex);
    // Counts the samples actually written: 12000 samples give 1.5 s.
    return static_cast<double>(file_->samples) / kVoiceSampleRate;
}

void AudioRecorder::setMeteringEnabled(bool enabled) {
    std::lock_guard lock(file_->mutex);
    file_->metering = enabled;
}

bool AudioRecorder::isMeteringEnabled() const {
    std::lock_guard lock(file_->mutex);
    return file_->metering;
}

void AudioRecorder::updateMeters() {
    std::lock_guard lock(file_->mutex);
    // For example, a peak of 16384 gives 0.5 of full scale, about -6.02 dB. With no samples since
    // the last update, the average is -160.
    file_->peakDb = decibels(file_->peakSince / 32768.0);
    file_->averageDb =
        file_->countSince
            ? decibels(std::sqrt(file_->squaresSince / static_cast<double>(file_->countSince)) / 32768.0)
            : -160.0;
    // Cleared so the next update covers only blocks captured after this one.
    file_->peakSince = 0;
    file_->squaresSince = 0;
    file_->countSince = 0;
}

double AudioRecorder::peakPowerForChannel(int channel) const {
    std::lock_guard lock(file_->mutex);
    // Only channel 0 exists; any other channel reads as silence.
    return channel == 0 ? file_->peakDb : -160.0;
}

double AudioRecorder::averagePowerForChannel(int channel) const {
    std::lock_guard lock(file_->mutex);
    return channel == 0 ? file_->averageDb : -160.0;
}

bool AudioRecorder::deleteRecording() {
    // Stopping first closes the file and tells the delegate before the file is removed.
    if (isRecording()) stop();
    return ::unlink(path_.c_str()) == 0;
}

}  // namespace kit
