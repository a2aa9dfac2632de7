/*
 * Proximity monitoring reads a single process-wide state that records whether a sensor exists and
 * whether it reports close.
 */
#include "kit/audio/ProximitySensor.h"

#include "kit/audio/AudioState.h"

namespace kit {

namespace audio_detail {
// Function-local static, created on first use.
ProximityState& proximity() {
    static ProximityState state;
    return state;
}
}  // namespace audio_detail

void ProximitySensor::setMonitoringEnabled(bool enabled) {
    auto& state = audio_detail::proximity();
    // Without a sensor, enabling is ignored.
    state.monitoring = enabled && state.present;
}

bool ProximitySensor::isMonitoringEnabled() {
    return audio_detail::proximity().monitoring;
}

bool ProximitySensor::proximityState() {
    auto& state = audio_detail::proximity();
    return state.monitoring && state.close;
}

}  // namespace kit
