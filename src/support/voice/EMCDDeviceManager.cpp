#include "support/voice/EMCDDeviceManager.h"

#include "kit/audio/ProximitySensor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"

EMCDDeviceManager::EMCDDeviceManager() {
    // Whether the phone has the sensor shows only by trying to switch it on.
    kit::ProximitySensor::setMonitoringEnabled(true);
    isSupportProximitySensor_ = kit::ProximitySensor::isMonitoringEnabled();
    if (isSupportProximitySensor_) kit::ProximitySensor::setMonitoringEnabled(false);

    if (isSupportProximitySensor_) {
        // The observation is a member: it ends with the manager, so `this` is never stale.
        proximityObservation_ = kit::NotificationCenter::defaultCenter().observe(
            kit::kProximityStateDidChangeNotification,
            [this](const kit::Notification& n) { sensorStateChanged(n); });
    }
}

std::shared_ptr<EMCDDeviceManager> EMCDDeviceManager::sharedInstance() {
    // Never destroyed: the chat screen stops its voice through it when it goes, also at exit.
    static kit::OnceFlag once;
    static auto* instance = new std::shared_ptr<EMCDDeviceManager>();
    kit::callOnce(once, [] { *instance = std::make_shared<EMCDDeviceManager>(); });
    return *instance;
}

std::string EMCDDeviceManager::chatBufferFolder() {
    return kit::Settings::standard().folderPath() + "/Library/appdata/chatbuffer";
}
