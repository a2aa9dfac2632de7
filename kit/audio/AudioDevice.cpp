#include "kit/audio/AudioDevice.h"

#include "kit/audio/FakeAudioDevice.h"

#include <mutex>

namespace kit {

namespace {
std::mutex deviceMutex;
std::shared_ptr<AudioDevice>& installed() {
    static std::shared_ptr<AudioDevice> device;
    return device;
}
}  // namespace

std::shared_ptr<AudioDevice> AudioDevice::current() {
    std::lock_guard lock(deviceMutex);
    auto& device = installed();
    if (!device) device = std::make_shared<FakeAudioDevice>();
    return device;
}

void AudioDevice::install(std::shared_ptr<AudioDevice> device) {
    std::lock_guard lock(deviceMutex);
    installed() = std::move(device);
}

}  // namespace kit
