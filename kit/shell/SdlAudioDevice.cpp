/*
 * Plays and records voice through SDL2. open() loads SDL and starts its audio subsystem, and each
 * start call opens a fresh SDL device under mutex_ whose callback, run on SDL's audio thread,
 * reaches the stored source or sink through the userdata pointer. A stop call, or a new start in
 * the same direction, closes the old device before the source or sink is replaced or cleared, so
 * no callback runs against one being changed. The destructor stops both streams before it quits
 * the subsystem.
 */
#include "kit/shell/SdlAudioDevice.h"

#include "kit/audio/WavFile.h"
#include "kit/shell/Sdl.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kit {

namespace {
// The sound server's client library keeps process-wide state it never frees; the leak checker of
// sanitizer builds looks away while SDL opens and closes sound devices, and only then. Elsewhere
// the guard is empty, hence maybe_unused.
struct [[maybe_unused]] IgnoreSoundLibraryLeaks {
#if defined(__SANITIZE_ADDRESS__)
    IgnoreSoundLibraryLeaks() {
        __lsan_disable();
    }
    ~IgnoreSoundLibraryLeaks() {
        __lsan_enable();
    }
#endif
};

// Builds the mono, 16-bit native-endian request that both directions share; userdata carries the
// device, so the static callbacks can find it.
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
    if (const auto& loaded = Sdl::load(); !loaded) return fail("SDL audio: " + loaded.error());
    if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail(std::string("SDL audio: ") + sdl().SDL_GetError());
    // The constructor is private, which make_shared cannot reach, so the device is built with new.
    return std::shared_ptr<SdlAudioDevice>(new SdlAudioDevice);
}

SdlAudioDevice::~SdlAudioDevice() {
    IgnoreSoundLibraryLeaks ignore;
    stopOutput();
    stopInput();
    // SDL counts subsystem starts, so this quit matches the start made in open().
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result<void> SdlAudioDevice::startOutput(Source source) {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    closeStream(output_);
    source_ = std::move(source);
    auto opened = openStream(false, &SdlAudioDevice::fillOutput);
    // The source is cleared, so nothing is left to call while no output device exists.
    if (!opened) {
        source_ = nullptr;
        return fail("SDL sound output: " + opened.error());
    }
    output_ = *opened;
    return {};
}

void SdlAudioDevice::stopOutput() {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    closeStream(output_);
    source_ = nullptr;
}

Result<void> SdlAudioDevice::startInput(Sink sink) {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    closeStream(input_);
    sink_ = std::move(sink);
    auto opened = openStream(true, &SdlAudioDevice::takeInput);
    if (!opened) {
        sink_ = nullptr;
        return fail("SDL microphone: " + opened.error());
    }
    input_ = *opened;
    return {};
}

void SdlAudioDevice::stopInput() {
    IgnoreSoundLibraryLeaks ignore;
    std::lock_guard lock(mutex_);
    closeStream(input_);
    sink_ = nullptr;
}

Result<std::uint32_t> SdlAudioDevice::openStream(bool capture, void (*callback)(void*, std::uint8_t*, int)) {
    SDL_AudioSpec want = voiceSpec(capture, this, callback), have{};
    // A nonzero iscapture picks a recording device, and nullptr picks the default one; with no
    // allowed changes, SDL converts to the requested format.
    SDL_AudioDeviceID id = sdl().SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
    if (!id) return fail(sdl().SDL_GetError());
    // Devices open paused; unpausing starts the callbacks.
    sdl().SDL_PauseAudioDevice(id, 0);
    return id;
}

void SdlAudioDevice::closeStream(std::uint32_t& id) {
    // Closing waits for a callback in progress, so the stream is not called afterwards.
    if (id) sdl().SDL_CloseAudioDevice(id);
    // A zero id marks the direction as closed, so closing again does nothing.
    id = 0;
}

void SdlAudioDevice::fillOutput(void* user, std::uint8_t* bytes, int length) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    auto* samples = reinterpret_cast<std::int16_t*>(bytes);
    std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    // The clamp keeps count - written from wrapping when a source reports more samples than it was
    // offered.
    std::size_t written = self->source_ ? std::min(self->source_(samples, count), count) : 0;
    // The rest becomes silence: if a source fills 200 of 512 samples, the last 312 are zeroed.
    std::memset(samples + written, 0, (count - written) * sizeof(std::int16_t));
}

void SdlAudioDevice::takeInput(void* user, std::uint8_t* bytes, int length) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    // Without a sink, the captured samples are dropped.
    if (self->sink_)
        self->sink_(reinterpret_cast<const std::int16_t*>(bytes),
                    static_cast<std::size_t>(length) / sizeof(std::int16_t));
}

}  // namespace kit
