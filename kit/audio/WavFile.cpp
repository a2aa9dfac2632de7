/*
 * WAV reading and writing through the runtime-loaded libsndfile. Reading mixes every channel of an
 * 8 kHz file down to mono samples. Encoding writes into an in-memory string through libsndfile's
 * virtual I/O callbacks, and write() puts those bytes in place with a single private write.
 */
#include "kit/audio/WavFile.h"

#include "kit/foundation/Files.h"

#include "kit/audio/Sndfile.h"

#include <algorithm>
#include <cstring>

namespace kit {

namespace {
// libsndfile writing into a string, so the finished file can be put in place in one step.
struct MemoryFile {
    // The file as written so far; it grows as libsndfile writes past its end.
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// The base is the current position, the end, or the start (SEEK_SET); a result before the start is
// clamped to 0.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? memLength(user) : 0;
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // A position past the end leaves nothing available, so the read returns 0 bytes.
    sf_count_t available = std::max<sf_count_t>(0, memLength(user) - f->position);
    sf_count_t n = std::min(count, available);
    if (n > 0) std::memcpy(ptr, f->bytes.data() + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
}

sf_count_t memWrite(const void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    auto end = static_cast<std::size_t>(f->position + count);
    // resize zero-fills any gap left by a seek past the end before this write.
    if (f->bytes.size() < end) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->position, ptr, static_cast<std::size_t>(count));
    f->position += count;
    return count;
}

sf_count_t memTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}
}  // namespace

Result<Samples> WavFile::read(const std::string& path) {
    const auto& loaded = Sndfile::load();
    if (!loaded) return fail("cannot read " + path + ": " + loaded.error());
    const Sndfile& sf = **loaded;
    SF_INFO info{};
    SNDFILE* file = sf.sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return fail("cannot read " + path + ": " + sf.sf_strerror(nullptr));
    // Refused before any samples are read; no channels at all would also divide by zero in the mix
    // below.
    if (info.samplerate != kVoiceSampleRate || info.channels < 1) {
        sf.sf_close(file);
        return fail(path + " is not 8 kHz sound (" + std::to_string(info.samplerate) + " Hz)");
    }
    Samples mixed;
    // One read takes up to 1024 interleaved frames, that is 1024 times the channel count in
    // shorts.
    std::vector<short> block(static_cast<std::size_t>(1024 * info.channels));
    for (;;) {
        sf_count_t frames = sf.sf_readf_short(file, block.data(), 1024);
        if (frames <= 0) break;
        for (sf_count_t i = 0; i < frames; ++i) {
            int sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[static_cast<std::size_t>(i * info.channels + c)];
            // The channels are averaged, with integer division truncating toward zero: stereo 1000
            // and -3000 gives -1000, and 3 and 4 gives 3.
            mixed.push_back(static_cast<std::int16_t>(sum / info.channels));
        }
    }
    // A zero or negative frame count ends the loop both at the end of the file and on failure;
    // sf_error tells the two apart, and its text is taken before the close.
    int error = sf.sf_error(file);
    std::string reason = error ? sf.sf_error_number(error) : "";
    sf.sf_close(file);
    if (error) return fail("cannot read " + path + ": " + reason);
    return mixed;
}

Result<std::string> WavFile::encode(const Samples& samples) {
    const auto& loaded = Sndfile::load();
    if (!loaded) return fail("cannot make a WAV file: " + loaded.error());
    const Sndfile& sf = **loaded;
    MemoryFile memory;
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    info.samplerate = kVoiceSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // memory is handed back to every callback as the user pointer, so it must outlive the close
    // below.
    SNDFILE* file = sf.sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) return fail(std::string("cannot make a WAV file: ") + sf.sf_strerror(nullptr));
    sf_count_t written = sf.sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    bool complete = written == static_cast<sf_count_t>(samples.size());
    // The close is checked as well, since libsndfile finishes the file when it closes it; a short
    // write fails too.
    if (sf.sf_close(file) != 0 || !complete) return fail("cannot make a WAV file");
    return std::move(memory.bytes);
}

Result<void> WavFile::write(const std::string& path, const Samples& samples) {
    auto bytes = encode(samples);
    if (!bytes) return fail(bytes.error());
    // Any encoding error is passed on before anything is written to the path.
    return Files::writePrivate(path, *bytes);
}

}  // namespace kit
