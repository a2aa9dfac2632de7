#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "kit/audio/WavFile.h"
#include "support/ScratchFolder.h"

namespace audio_test {

// A temporary folder of the test's own, removed when the test ends; `folder / "a.wav"` names a file
// in it.
struct TempFolder : testsupport::ScratchFolder {
    TempFolder() : ScratchFolder("ovidra-audio") {}
    std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline kit::Samples tone(double seconds, double hertz = 440, double amplitude = 0.5) {
    kit::Samples out(static_cast<std::size_t>(seconds * kit::kVoiceSampleRate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(
            amplitude * 32767 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 8000)));
    return out;
}

// Root mean square as a part of full scale (a sine at half scale gives about 0.354).
inline double rms(const kit::Samples& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (auto s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

}  // namespace audio_test
