#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/foundation/Result.h"

namespace kit {

// The sound format of voice messages everywhere in the app: 8000 samples a second, one channel,
// signed 16-bit.
inline constexpr int kVoiceSampleRate = 8000;
using Samples = std::vector<std::int16_t>;

// WAV files of voice sound, read and written through libsndfile.
class WavFile {
public:
    // The samples of a WAV file (or any file libsndfile reads) recorded at 8 kHz; several channels
    // are mixed down to one. Other sample rates are refused: nothing in the app resamples.
    static Result<Samples> read(const std::string& path);

    // The bytes of an 8 kHz mono 16-bit PCM WAV file holding `samples`.
    static Result<std::string> encode(const Samples& samples);

    // Writes `samples` as such a file: private (0600) and replaced whole, so a reader never sees
    // half a file.
    static Result<void> write(const std::string& path, const Samples& samples);
};

}  // namespace kit
