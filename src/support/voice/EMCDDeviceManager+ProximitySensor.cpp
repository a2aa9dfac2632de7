// The ear sensor: on while a voice plays, so the chat can switch to the earpiece.
#include "support/voice/EMCDDeviceManager.h"

#include "kit/audio/ProximitySensor.h"

bool EMCDDeviceManager::isProximitySensorEnabled() const {
    // Both conditions must hold: the device must have the sensor, and monitoring must currently be
    // on.
    return isSupportProximitySensor_ && kit::ProximitySensor::isMonitoringEnabled();
}

bool EMCDDeviceManager::enableProximitySensor() {
    if (!isSupportProximitySensor_) return false;
    kit::ProximitySensor::setMonitoringEnabled(true);
    return true;
}

bool EMCDDeviceManager::disableProximitySensor() {
    if (!isSupportProximitySensor_) return false;
    kit::ProximitySensor::setMonitoringEnabled(false);
    // Clearing the flag keeps isCloseToUser from reporting a stale "near" after monitoring stops.
    isCloseToUser_ = false;
    return true;
}

void EMCDDeviceManager::sensorStateChanged(const kit::Notification&) {
    // Reads the sensor's current state rather than the notification's contents, then tells the
    // delegate if it is still alive.
    isCloseToUser_ = kit::ProximitySensor::proximityState();
    if (auto delegate = delegate_.lock()) delegate->proximitySensorChanged(isCloseToUser_);
}
