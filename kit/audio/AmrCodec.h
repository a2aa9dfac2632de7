#pragma once

#include <string>
#include <string_view>

#include "kit/audio/WavFile.h"
#include "kit/foundation/Result.h"

namespace kit {

// AMR-NB voice through opencore-amr, in the single-channel AMR file format ("#!AMR\n" followed by
// speech frames of 20 ms, each with its one-byte header). Voice messages travel as such files and
// are played and recorded as 8 kHz WAV.
class AmrCodec {
public:
    // The file bytes for `samples` (8 kHz mono), coded at 12.2 kbit/s. A partial last frame is padded
    // with silence.
    static std::string encode(const Samples& samples);
    // The samples of AMR file bytes. Refuses bytes that are not an AMR-NB file; a last frame cut
    // short (a download that stopped early) ends the sound there.
    static Result<Samples> decode(std::string_view bytes);

    // File to file. The destination is written whole or not at all, private to the app.
    static Result<void> convertWavToAmr(const std::string& wavPath, const std::string& amrPath);
    static Result<void> convertAmrToWav(const std::string& amrPath, const std::string& wavPath);
};

}  // namespace kit
