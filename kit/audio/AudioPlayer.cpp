#include "kit/audio/AudioPlayer.h"

#include "kit/audio/AudioDevice.h"
#include "kit/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kit {

// What the device thread reads: the samples and how far it has got. Shared with the device's
// source, so a device that calls once more after the player went away reads valid memory.
struct AudioPlayer::Stream {
    Samples samples;
    std::atomic<std::size_t> position{0};
    std::atomic<bool> endReported{false};
};

namespace {
// The player whose sound the device plays now; main loop only.
AudioPlayer* outputOwner = nullptr;
}  // namespace

Result<std::shared_ptr<AudioPlayer>> AudioPlayer::create(const std::string& path) {
    auto samples = WavFile::read(path);
    if (!samples) return fail(samples.error());
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, std::move(*samples)));
}

AudioPlayer::AudioPlayer(std::string path, Samples samples)
    : path_(std::move(path)), stream_(std::make_shared<Stream>()) {
    stream_->samples = std::move(samples);
}

AudioPlayer::~AudioPlayer() {
    releaseOutput();
}

bool AudioPlayer::play() {
    if (playing_) return true;
    if (stream_->position >= stream_->samples.size()) stream_->position = 0;
    stream_->endReported = false;
    auto stream = stream_;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    auto started = AudioDevice::current()->startOutput([stream, weak](std::int16_t* out, std::size_t count) {
        std::size_t at = stream->position.load();
        std::size_t n = at < stream->samples.size() ? std::min(count, stream->samples.size() - at) : 0;
        if (n > 0) std::memcpy(out, stream->samples.data() + at, n * sizeof(std::int16_t));
        stream->position = at + n;
        if (n < count && !stream->endReported.exchange(true)) {
            MainQueue::async([weak] {
                if (auto self = weak.lock()) self->streamEnded();
            });
        }
        return n;
    });
    if (!started) {
        MainQueue::async([weak, error = started.error()] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->audioPlayerDecodeErrorDidOccur(*self, error);
        });
        return false;
    }
    // One sound at a time: the player that had the output is silenced, as by stop().
    if (outputOwner && outputOwner != this) {
        outputOwner->playing_ = false;
        outputOwner->stream_->position = 0;
    }
    outputOwner = this;
    playing_ = true;
    return true;
}

void AudioPlayer::stop() {
    playing_ = false;
    releaseOutput();
    stream_->position = 0;
}

double AudioPlayer::duration() const {
    return static_cast<double>(stream_->samples.size()) / kVoiceSampleRate;
}

double AudioPlayer::currentTime() const {
    return static_cast<double>(stream_->position.load()) / kVoiceSampleRate;
}

void AudioPlayer::streamEnded() {
    if (!playing_) return;  // stopped before the end came back to the loop
    playing_ = false;
    releaseOutput();
    stream_->position = 0;
    // The delegate may drop the last handle to this player: keep it alive through the call.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->audioPlayerDidFinishPlaying(*this, true);
}

void AudioPlayer::releaseOutput() {
    if (outputOwner != this) return;
    outputOwner = nullptr;
    AudioDevice::current()->stopOutput();
}

}  // namespace kit
