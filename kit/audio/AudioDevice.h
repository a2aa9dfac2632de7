#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/foundation/Result.h"

namespace kit {

// The sound hardware: one output stream and one input stream of 8 kHz mono 16-bit samples.
//
// The desktop window installs its SDL device at start-up; until one is installed (tests, the
// headless runner) the process uses a FakeAudioDevice, which runs on the main loop's clock.
//
// The device calls the source and the sink on a thread of its own choosing (SDL's audio thread,
// or the main loop for the fake one), so they must be safe to call from any thread and must not
// call back into the device. After stopOutput() / stopInput() returns they are not called again.
class AudioDevice {
public:
    // Fills `out` with up to `count` samples and says how many it wrote; fewer than asked means
    // the sound has ended (the rest of the block is played as silence).
    using Source = std::function<std::size_t(std::int16_t* out, std::size_t count)>;
    // Receives `count` captured samples.
    using Sink = std::function<void(const std::int16_t* in, std::size_t count)>;

    virtual ~AudioDevice() = default;

    // Starts playing from `source`, replacing a stream that plays.
    virtual Result<void> startOutput(Source source) = 0;
    virtual void stopOutput() = 0;
    // Starts capturing into `sink`, replacing a capture that runs.
    virtual Result<void> startInput(Sink sink) = 0;
    virtual void stopInput() = 0;

    // The device in use. One injection point: install() (nullptr goes back to a fresh fake).
    static std::shared_ptr<AudioDevice> current();
    static void install(std::shared_ptr<AudioDevice> device);
};

}  // namespace kit
