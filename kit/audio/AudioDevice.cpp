#include "kit/audio/AudioDevice.h"

#include "kit/audio/FakeAudioDevice.h"

#include <mutex>

namespace kit {

namespace {
// Never destroyed: a recorder that goes away at exit still stops its input through it.
std::mutex& deviceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<AudioDevice>& installed() {
    static auto* device = new std::shared_ptr<AudioDevice>;
    return *device;
}
}  // namespace

std::shared_ptr<AudioDevice> AudioDevice::current() {
    std::lock_guard lock(deviceMutex());
    auto& device = installed();
    if (!device) device = std::make_shared<FakeAudioDevice>();
    return device;
}

void AudioDevice::install(std::shared_ptr<AudioDevice> device) {
    std::lock_guard lock(deviceMutex());
    installed() = std::move(device);
}

}  // namespace kit
