/*
 * Converts between 8 kHz 16-bit samples and the bytes of an AMR file. encode() splits the samples
 * into 160-sample frames and codes each one after the magic header. decode() checks the header and
 * walks the frames by the type in each frame's header byte. The two convert functions join these
 * with WavFile and file I/O. Each call makes its own opencore encoder or decoder state, so calls
 * share no state.
 */
#include "kit/audio/AmrCodec.h"

#include "kit/foundation/Files.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace kit {

namespace {
constexpr std::string_view kMagic = "#!AMR\n";
constexpr std::size_t kFrameSamples = 160;  // 20 ms at 8 kHz

// Speech bytes after the header byte, by frame type; -1 marks the types AMR-NB files never hold.
constexpr std::array<int, 16> kFrameBytes = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};

// Holds an opencore encoder state for one encode() call and frees it when the call returns, on
// every path out of the call.
struct EncoderState {
    void* state = Encoder_Interface_init(0);
    ~EncoderState() {
        if (state) Encoder_Interface_exit(state);
    }
};

struct DecoderState {
    void* state = Decoder_Interface_init();
    ~DecoderState() {
        if (state) Decoder_Interface_exit(state);
    }
};

// Reads the file whole in binary mode; an open failure and a read error give different messages.
Result<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + path);
    return bytes;
}
}  // namespace

std::string AmrCodec::encode(const Samples& samples) {
    EncoderState encoder;
    std::string out(kMagic);
    std::array<short, kFrameSamples> frame{};
    std::array<unsigned char, 64> coded{};
    // Each pass codes one frame. For example, 400 samples give frames at 0, 160 and 320; the last
    // copies 80 samples and keeps 80 zeros from the fill.
    for (std::size_t at = 0; at < samples.size(); at += kFrameSamples) {
        std::size_t n = std::min(kFrameSamples, samples.size() - at);
        frame.fill(0);
        std::memcpy(frame.data(), samples.data() + at, n * sizeof(short));
        int length = Encoder_Interface_Encode(encoder.state, MR122, frame.data(), coded.data(), 0);
        // A frame that codes to zero or fewer bytes adds nothing to the output.
        if (length > 0)
            out.append(reinterpret_cast<const char*>(coded.data()), static_cast<std::size_t>(length));
    }
    return out;
}

Result<Samples> AmrCodec::decode(std::string_view bytes) {
    if (!bytes.starts_with(kMagic)) return fail("not an AMR file");
    DecoderState decoder;
    Samples out;
    // 32 bytes holds the largest frame here: one header byte plus 31 speech bytes.
    std::array<unsigned char, 32> frame{};
    std::array<short, kFrameSamples> pcm{};
    std::size_t at = kMagic.size();
    while (at < bytes.size()) {
        auto header = static_cast<unsigned char>(bytes[at]);
        // The type is bits 3 to 6 of the header byte; for example 0x3C gives (60 >> 3) & 15 = 7,
        // which has 31 speech bytes.
        int type = (header >> 3) & 0x0f;
        int length = kFrameBytes[static_cast<std::size_t>(type)];
        if (length < 0 || (header & 0x80))
            return fail("not an AMR-NB file (frame type " + std::to_string(type) + ")");
        // A frame that runs past the end stops decoding and keeps the samples gathered so far,
        // instead of failing.
        if (at + 1 + static_cast<std::size_t>(length) > bytes.size()) break;  // cut short
        // The decoder reads by the frame's type; it gets a buffer of its own, so a damaged file
        // can never make it read past the bytes we have.
        frame.fill(0);
        std::memcpy(frame.data(), bytes.data() + at, 1 + static_cast<std::size_t>(length));
        Decoder_Interface_Decode(decoder.state, frame.data(), pcm.data(), 0);
        // Every frame adds a full 160 samples, whatever its type.
        out.insert(out.end(), pcm.begin(), pcm.end());
        at += 1 + static_cast<std::size_t>(length);
    }
    return out;
}

Result<void> AmrCodec::convertWavToAmr(const std::string& wavPath, const std::string& amrPath) {
    auto samples = WavFile::read(wavPath);
    if (!samples) return fail(samples.error());
    return Files::writePrivate(amrPath, encode(*samples));
}

Result<void> AmrCodec::convertAmrToWav(const std::string& amrPath, const std::string& wavPath) {
    auto bytes = readWhole(amrPath);
    if (!bytes) return fail(bytes.error());
    auto samples = decode(*bytes);
    // The AMR path is put in front of decode errors, because decode() does not know the file's
    // name.
    if (!samples) return fail(amrPath + ": " + samples.error());
    return WavFile::write(wavPath, *samples);
}

}  // namespace kit
