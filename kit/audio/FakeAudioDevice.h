#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "kit/audio/AudioDevice.h"
#include "kit/audio/WavFile.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

// The sound device of tests and the headless runner. It moves with the main loop's clock (a
// virtual one in tests, which only moves when the test advances it): every 20 ms of loop time it
// takes a block of 160 samples from the output stream, which it keeps, and hands 160 samples of
// a generated tone to the input stream. It never sleeps and never touches real hardware.
class FakeAudioDevice final : public AudioDevice, public std::enable_shared_from_this<FakeAudioDevice> {
public:
    static constexpr double kBlockSeconds = 0.02;
    static constexpr std::size_t kBlockSamples = 160;

    Result<void> startOutput(Source source) override;
    void stopOutput() override;
    Result<void> startInput(Sink sink) override;
    void stopInput() override;

    // What the microphone hears: a sine tone (amplitude 0 to 1 of full scale; 0 is silence).
    // 440 Hz at half scale by default.
    void setInputTone(double hertz, double amplitude);
    // Makes the next starts fail, as a device that is busy or missing would.
    void setOutputFails(bool fails);
    void setInputFails(bool fails);

    bool isOutputRunning() const;
    bool isInputRunning() const;
    // Every sample played so far, silence between sounds left out.
    Samples played() const;
    void clearPlayed();

private:
    void ensurePumping();  // main loop thread
    void pump();
    void pumpBlock();

    // Held while the streams are called, so that a stop from another thread waits for the block
    // in progress; recursive so that a stream that stops itself does not hang.
    mutable std::recursive_mutex mutex_;
    Source source_;
    Sink sink_;
    bool outputFails_ = false;
    bool inputFails_ = false;
    double toneHertz_ = 440;
    double toneAmplitude_ = 0.5;
    std::uint64_t tonePhase_ = 0;  // samples of tone generated so far
    Samples played_;
    std::optional<RunLoop::TimerId> timer_;
    // Blocks are counted from when the pump started, so that rounding never loses one.
    bool pumping_ = false;
    double pumpStart_ = 0;
    std::uint64_t blocksDone_ = 0;
};

}  // namespace kit
