#pragma once

namespace kit {

// Posted on the main loop when the proximity state changes while monitoring is on.
inline constexpr const char* kProximityStateDidChangeNotification =
    "UIDeviceProximityStateDidChangeNotification";

// The sensor beside the earpiece that tells whether the phone is held to the ear. Monitoring is
// off until switched on; on a phone without the sensor it stays off. Main loop only.
// AudioSimulation says whether the phone has one and moves it.
class ProximitySensor {
public:
    static void setMonitoringEnabled(bool enabled);
    static bool isMonitoringEnabled();
    // Close to the user's ear; always false while monitoring is off.
    static bool proximityState();
};

}  // namespace kit
