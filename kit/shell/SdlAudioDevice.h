#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kit/audio/AudioDevice.h"

namespace kit {

// The desktop's speakers and microphone through SDL2, in voice format (SDL converts to what the
// hardware takes). The window installs it at start-up; the streams are called on SDL's audio
// threads. Each stream opens its SDL device when it starts and closes it when it stops, so
// nothing holds the sound card while the app is silent.
class SdlAudioDevice final : public AudioDevice {
public:
    // Starts SDL's audio; fails when the machine has no sound driver SDL can use.
    static Result<std::shared_ptr<SdlAudioDevice>> open();
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    Result<void> startOutput(Source source) override;
    void stopOutput() override;
    Result<void> startInput(Sink sink) override;
    void stopInput() override;

private:
    SdlAudioDevice() = default;
    // Opening and closing an SDL device; the caller holds mutex_.
    Result<std::uint32_t> openStream(bool capture, void (*callback)(void*, std::uint8_t*, int));
    void closeStream(std::uint32_t& id);
    static void fillOutput(void* self, std::uint8_t* bytes, int length);
    static void takeInput(void* self, std::uint8_t* bytes, int length);

    std::mutex mutex_;  // opening and closing; never held by the SDL callbacks
    std::uint32_t output_ = 0;
    std::uint32_t input_ = 0;
    Source source_;
    Sink sink_;
};

}  // namespace kit
