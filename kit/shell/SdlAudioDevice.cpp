#include "kit/shell/SdlAudioDevice.h"

#include "kit/audio/WavFile.h"

#include <SDL.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kit {

namespace {
// The sound server's client library keeps process-wide state it never frees; the leak checker of
// sanitizer builds looks away while SDL opens and closes sound devices, and only then.
struct IgnoreSoundLibraryLeaks {
#if defined(__SANITIZE_ADDRESS__)
    IgnoreSoundLibraryLeaks() {
        __lsan_disable();
    }
    ~IgnoreSoundLibraryLeaks() {
        __lsan_enable();
    }
#endif
};

SDL_AudioSpec voiceSpec(bool capture, void* self, SDL_AudioCallback callback) {
    SDL_AudioSpec want{};
    want.freq = kVoiceSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = capture ? 320 : 512;
    want.callback = callback;
    want.userdata = self;
    return want;
}
}  // namespace

Result<std::shared_ptr<SdlAudioDevice>> SdlAudioDevice::open() {
    IgnoreSoundLibraryLeaks ignore;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(std::string("SDL audio: ") + SDL_GetError());
    return std::shared_ptr<SdlAudioDevice>(new SdlAudioDevice);
}

SdlAudioDevice::~SdlAudioDevice() {
    IgnoreSoundLibraryLeaks ignore;
    stopOutput();
    stopInput();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result<void> SdlAudioDevice::startOutput(Source source) {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    if (output_) SDL_CloseAudioDevice(output_);
    output_ = 0;
    source_ = std::move(source);
    SDL_AudioSpec want = voiceSpec(false, this, &SdlAudioDevice::fillOutput), have{};
    output_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!output_) {
        source_ = nullptr;
        return fail(std::string("SDL sound output: ") + SDL_GetError());
    }
    SDL_PauseAudioDevice(output_, 0);
    return {};
}

void SdlAudioDevice::stopOutput() {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    // Closing waits for a callback in progress, so the source is not called afterwards.
    if (output_) SDL_CloseAudioDevice(output_);
    output_ = 0;
    source_ = nullptr;
}

Result<void> SdlAudioDevice::startInput(Sink sink) {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    if (input_) SDL_CloseAudioDevice(input_);
    input_ = 0;
    sink_ = std::move(sink);
    SDL_AudioSpec want = voiceSpec(true, this, &SdlAudioDevice::takeInput), have{};
    input_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!input_) {
        sink_ = nullptr;
        return fail(std::string("SDL microphone: ") + SDL_GetError());
    }
    SDL_PauseAudioDevice(input_, 0);
    return {};
}

void SdlAudioDevice::stopInput() {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    if (input_) SDL_CloseAudioDevice(input_);
    input_ = 0;
    sink_ = nullptr;
}

void SdlAudioDevice::fillOutput(void* user, std::uint8_t* bytes, int length) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    auto* samples = reinterpret_cast<std::int16_t*>(bytes);
    std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    std::size_t written = self->source_ ? std::min(self->source_(samples, count), count) : 0;
    std::memset(samples + written, 0, (count - written) * sizeof(std::int16_t));
}

void SdlAudioDevice::takeInput(void* user, std::uint8_t* bytes, int length) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    if (self->sink_)
        self->sink_(reinterpret_cast<const std::int16_t*>(bytes), static_cast<std::size_t>(length) / sizeof(std::int16_t));
}

}  // namespace kit
