/*
 * A simulated sound device driven by the main loop's clock: starting either stream records its
 * callback under the mutex and then makes sure a timer is pending on the main loop. Each timer
 * fires pump(), which works out how many 20 ms blocks the clock says are due since pumping began
 * and runs that many through pumpBlock(). pumpBlock() appends the output stream's samples to
 * played_ and feeds the input stream a sine tone. The timer re-arms itself while either stream is
 * set, and stops once both are cleared.
 */
#include "kit/audio/FakeAudioDevice.h"

#include <cmath>
#include <numbers>

namespace kit {

Result<void> FakeAudioDevice::startOutput(Source source) {
    {
        std::lock_guard lock(mutex_);
        if (outputFails_) return fail("the sound output is not available");
        source_ = std::move(source);
    }
    ensurePumping();
    return {};
}

void FakeAudioDevice::stopOutput() {
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

Result<void> FakeAudioDevice::startInput(Sink sink) {
    {
        std::lock_guard lock(mutex_);
        if (inputFails_) return fail("the microphone is not available");
        sink_ = std::move(sink);
    }
    ensurePumping();
    return {};
}

void FakeAudioDevice::stopInput() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
}

void FakeAudioDevice::setInputTone(double hertz, double amplitude) {
    std::lock_guard lock(mutex_);
    toneHertz_ = hertz;
    toneAmplitude_ = std::clamp(amplitude, 0.0, 1.0);
}

void FakeAudioDevice::setOutputFails(bool fails) {
    std::lock_guard lock(mutex_);
    outputFails_ = fails;
}

void FakeAudioDevice::setInputFails(bool fails) {
    std::lock_guard lock(mutex_);
    inputFails_ = fails;
}

bool FakeAudioDevice::isOutputRunning() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(source_);
}

bool FakeAudioDevice::isInputRunning() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(sink_);
}

Samples FakeAudioDevice::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void FakeAudioDevice::clearPlayed() {
    std::lock_guard lock(mutex_);
    played_.clear();
}

void FakeAudioDevice::ensurePumping() {
    auto& loop = RunLoop::main();
    if (!loop.isLoopThread()) {
        // Timers belong to the loop thread, so the call is handed there; the weak pointer lets a
        // device destroyed in the meantime be skipped.
        loop.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->ensurePumping();
        });
        return;
    }
    std::lock_guard lock(mutex_);
    if (timer_ && loop.isScheduled(*timer_)) return;
    // A timer that is gone without firing was dropped by a clock switch: start counting anew.
    if (!pumping_ || timer_) {
        pumpStart_ = loop.now();
        blocksDone_ = 0;
    }
    pumping_ = true;
    // Example: start 10.00 s with 3 blocks done gives a due time of 10.08 s; at 10.07 s the timer
    // waits 0.01 s, and a time already past gives 0.
    double due = pumpStart_ + static_cast<double>(blocksDone_ + 1) * kBlockSeconds;
    timer_ = loop.schedule(std::max(0.0, due - loop.now()), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pump();
    });
}

void FakeAudioDevice::pump() {
    std::lock_guard lock(mutex_);
    // Cleared first, so the ensurePumping() below does not take this fired timer for one dropped
    // by a clock switch.
    timer_.reset();
    // The small epsilon absorbs division error: 0.06 / 0.02 comes out just under 3, and without it
    // only 2 blocks would be due.
    const auto due = static_cast<std::uint64_t>((RunLoop::main().now() - pumpStart_) / kBlockSeconds + 1e-6);
    // Catch-up ends early if a stream callback stops both streams.
    while (blocksDone_ < due && (source_ || sink_)) {
        pumpBlock();
        blocksDone_++;
    }
    pumping_ = source_ || sink_;
    if (pumping_) ensurePumping();
}

void FakeAudioDevice::pumpBlock() {
    if (source_) {
        // Zeroed, and n capped at the block, so a source that returns more than it may cannot
        // overrun played_.
        std::int16_t block[kBlockSamples] = {};
        std::size_t n = std::min(source_(block, kBlockSamples), kBlockSamples);
        played_.insert(played_.end(), block, block + n);
    }
    if (sink_) {
        std::int16_t block[kBlockSamples];
        // Radians per sample: 440 Hz at 8000 Hz is about 0.3456; tonePhase_ keeps counting across
        // blocks so the wave stays continuous.
        const double step = 2 * std::numbers::pi * toneHertz_ / kVoiceSampleRate;
        for (std::size_t i = 0; i < kBlockSamples; ++i) {
            // At the default 0.5 amplitude the peak is 16383.5, which rounds to 16384.
            double value = toneAmplitude_ * 32767.0 * std::sin(step * static_cast<double>(tonePhase_++));
            block[i] = static_cast<std::int16_t>(std::lround(value));
        }
        sink_(block, kBlockSamples);
    }
}

}  // namespace kit
