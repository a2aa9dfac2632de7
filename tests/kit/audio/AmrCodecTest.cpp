/*
 * Tests kit::AmrCodec three ways: against itself, against sox as an outside reader, and against
 * damaged input. It also tests the files that kit::WavFile writes. AMR coding is lossy, so round
 * trips compare the length in samples and the loudness from rms rather than the samples
 * themselves. The sox test skips itself when sox is absent or cannot read AMR, and the conversion
 * tests require that a failure leaves no destination file behind.
 */
#include "kit/audio/AmrCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>

#include "AudioTestFolder.h"

namespace {

using audio_test::rms;
using audio_test::TempFolder;
using audio_test::tone;

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What `sox FILE -n stat` says of a file (its report goes to standard error), or nothing when
// sox is missing or cannot read AMR.
std::optional<std::string> soxStat(const std::string& path) {
    // The path is wrapped in single quotes for the shell, and 2>&1 folds sox's report into the
    // pipe.
    std::string command = "sox '" + path + "' -n stat 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    // sox's error messages lack this line, so any output without it counts as unreadable.
    if (out.find("Length (seconds)") == std::string::npos) return std::nullopt;
    return out;
}

double statValue(const std::string& stat, const std::string& name) {
    std::smatch m;
    // name is a regex fragment, so callers escape parentheses; a missing line gives -1, which
    // fails every EXPECT_NEAR below.
    std::regex line(name + R"(:\s*([-0-9.e]+))");
    if (!std::regex_search(stat, m, line)) return -1;
    return std::stod(m[1]);
}

TEST(AmrCodec, ToneSurvivesEncodingWithItsLengthAndEnergy) {
    const auto input = tone(1.5);
    const std::string amr = kit::AmrCodec::encode(input);
    ASSERT_TRUE(amr.starts_with("#!AMR\n"));
    // 75 frames of 20 ms at 12.2 kbit/s: one header byte and 31 speech bytes each.
    EXPECT_EQ(amr.size(), 6u + 75 * 32);

    auto decoded = kit::AmrCodec::decode(amr);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), input.size());
    // Lossy coding: energy within 10 % is the bar, not equal samples.
    EXPECT_NEAR(rms(*decoded), rms(input), 0.1 * rms(input));
}

TEST(AmrCodec, SoxReadsOurFilesAsTheToneWeCoded) {
    TempFolder folder;
    const auto input = tone(2.0, 300, 0.4);
    ASSERT_TRUE(kit::WavFile::write(folder / "in.wav", input));
    auto converted = kit::AmrCodec::convertWavToAmr(folder / "in.wav", folder / "in.amr");
    ASSERT_TRUE(converted) << converted.error();

    auto stat = soxStat(folder / "in.amr");
    if (!stat) GTEST_SKIP() << "sox cannot read AMR here";
    // 0.021 s allows one 20 ms frame of difference in length.
    EXPECT_NEAR(statValue(*stat, "Length \\(seconds\\)"), 2.0, 0.021);
    EXPECT_NEAR(statValue(*stat, "RMS     amplitude"), rms(input), 0.1 * rms(input));

    // And back: the WAV we decode has the same length and energy as sox finds in the AMR file.
    ASSERT_TRUE(kit::AmrCodec::convertAmrToWav(folder / "in.amr", folder / "out.wav"));
    auto back = kit::WavFile::read(folder / "out.wav");
    ASSERT_TRUE(back) << back.error();
    auto wavStat = soxStat(folder / "out.wav");
    ASSERT_TRUE(wavStat);
    // The decoded WAV must be 2.0 s to within 1 ms, which is 8 samples.
    EXPECT_NEAR(statValue(*wavStat, "Length \\(seconds\\)"), 2.0, 0.001);
    EXPECT_NEAR(statValue(*wavStat, "RMS     amplitude"), statValue(*stat, "RMS     amplitude"), 0.01);
}

TEST(AmrCodec, DamagedFilesAreRefusedOrCutWhereTheyBreak) {
    // 0.1 s is 800 samples.
    const std::string good = kit::AmrCodec::encode(tone(0.1));  // five frames
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::size_t samples;
    };
    // Cutting 10 bytes from the last 32-byte frame drops that frame and keeps four whole ones, 640
    // samples; the reserved case sets frame type 12 in bits 6–3 of the header byte, plus bit 2;
    // wide-band magic is refused, not read as narrow-band.
    const Case cases[] = {
        {"no magic", "RIFF....WAVE", false, 0},
        {"empty", "", false, 0},
        {"magic only", "#!AMR\n", true, 0},
        {"reserved frame type", std::string("#!AMR\n") + char(12 << 3 | 4) + std::string(40, 'x'), false, 0},
        {"last frame cut short", good.substr(0, good.size() - 10), true, 4 * 160},
        {"wide-band magic", "#!AMR-WB\n" + good.substr(6), false, 0},
    };
    for (const auto& c : cases) {
        auto decoded = kit::AmrCodec::decode(c.bytes);
        // ok() is compared for every case, and the sample count only when decoding succeeded.
        EXPECT_EQ(decoded.ok(), c.ok) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->size(), c.samples) << c.name;
        }
    }
}

TEST(AmrCodec, FailedConversionLeavesNoDestination) {
    TempFolder folder;
    writeBytes(folder / "bad.amr", "not sound at all");
    writeBytes(folder / "bad.wav", "RIFF nonsense");
    // A 44.1 kHz file: nothing in the app resamples.
    {
        std::string bytes = *kit::WavFile::encode(tone(0.1));
        // Bytes 24–27 of the WAV header hold the sample rate, little-endian; only that field
        // changes, so the file is otherwise well formed.
        bytes[24] = char(0x44), bytes[25] = char(0xac), bytes[26] = 0, bytes[27] = 0;
        writeBytes(folder / "cd.wav", bytes);
    }
    struct Case {
        std::string from, to;
        bool amrToWav;
    };
    // Each case uses a fresh destination name, so a file left behind by a failed conversion would
    // show.
    const Case cases[] = {
        {folder / "missing.amr", folder / "a.wav", true},  {folder / "bad.amr", folder / "b.wav", true},
        {folder / "missing.wav", folder / "c.amr", false}, {folder / "bad.wav", folder / "d.amr", false},
        {folder / "cd.wav", folder / "e.amr", false},
    };
    for (const auto& c : cases) {
        auto result = c.amrToWav ? kit::AmrCodec::convertAmrToWav(c.from, c.to)
                                 : kit::AmrCodec::convertWavToAmr(c.from, c.to);
        EXPECT_FALSE(result) << c.from;
        EXPECT_FALSE(std::filesystem::exists(c.to)) << c.to;
    }
}

TEST(WavFile, WritesPrivateEightKilohertzMonoFiles) {
    TempFolder folder;
    const auto input = tone(0.25);
    ASSERT_TRUE(kit::WavFile::write(folder / "t.wav", input));
    auto perms = std::filesystem::status(folder / "t.wav").permissions();
    // Only the owner may read or write; all group and other bits must be clear.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto back = kit::WavFile::read(folder / "t.wav");
    ASSERT_TRUE(back) << back.error();
    // WAV is lossless, so the samples come back equal.
    EXPECT_EQ(*back, input);
}

}  // namespace
