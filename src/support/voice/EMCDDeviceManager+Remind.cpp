// The new-message sound and the vibrator.
#include "support/voice/EMCDDeviceManager.h"

#include "kit/foundation/Bundle.h"

#include <filesystem>

namespace {
// The messaging resources' own folder inside the app's resources, and its sound.
constexpr const char* kMessagingResources = "messaging";
constexpr const char* kNewMessageSound = "in.caf";

void disposeWhenPlayed(kit::SystemSoundID id) {
    kit::SystemSound::dispose(id);
}
}  // namespace

kit::SystemSoundID EMCDDeviceManager::playNewMessageSound() {
    auto path =
        std::filesystem::path(kit::Bundle::main().resourceDir()) / kMessagingResources / kNewMessageSound;
    auto sound = kit::SystemSound::create(path.string());
    if (!sound) return 0;
    kit::SystemSound::setCompletion(*sound, disposeWhenPlayed);
    kit::SystemSound::play(*sound);
    return *sound;
}

void EMCDDeviceManager::playVibration() {
    kit::SystemSound::setCompletion(kit::SystemSound::kVibrate, disposeWhenPlayed);
    kit::SystemSound::play(kit::SystemSound::kVibrate);
}
