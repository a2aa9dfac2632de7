// The microphone: permission and the level of what it hears.
#include "support/voice/EMCDDeviceManager.h"

#include "support/voice/EMAudioRecorderUtil.h"

#include <cmath>

bool EMCDDeviceManager::emCheckMicrophoneAvailability() {
    auto& session = kit::AudioSession::shared();
    if (!session.offersRecordPermissionRequest()) return true;
    // The answer may come long after this returns (the prompt is up): until then it is no.
    auto granted = std::make_shared<bool>(false);
    session.requestRecordPermission([granted](bool answer) { *granted = answer; });
    return *granted;
}

double EMCDDeviceManager::emPeekRecorderVoiceMeter() {
    auto recorder = EMAudioRecorderUtil::sharedInstance()->recorder();
    if (!recorder || !recorder->isRecording()) return 0;
    recorder->updateMeters();
    return std::pow(10.0, 0.05 * recorder->peakPowerForChannel(0));
}
