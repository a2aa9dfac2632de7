#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// The venue box's own reading and writing of the venue-network datagrams. It shares no code with
// the app's packet classes, so a test between the two checks one implementation against the other.
//
// Datagram = Base64( (envelope XOR key) + "=" bytes up to a multiple of three ), where
// envelope = [version, type, reserve, reserve] + body and key = ~MD5(seed, NUL, address[16], port[8]).
class BoxCodec {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Key = std::array<std::uint8_t, 16>;

    // Body lengths of the four packet types.
    static constexpr std::size_t kDiscoveryLength = 64;
    static constexpr std::size_t kAnswerLength = 136;
    static constexpr std::size_t kIdentityLength = 556;
    static constexpr std::size_t kResultLength = 18;
    static std::optional<std::size_t> bodyLength(std::uint8_t type);

    static Key key(std::string_view seed, std::string_view phoneAddress, std::string_view portText);

    static std::string base64(const Bytes& bytes);
    // Strict: standard alphabet, length a multiple of four, "=" only at the end; nothing otherwise.
    static std::optional<Bytes> unbase64(std::string_view text);

    // Envelope (version 0, reserve 0) around the body, scrambled: the bytes to send.
    static Bytes seal(std::uint8_t type, const Bytes& body, const Key& key);
    // Envelope bytes only, scrambled (for header-only junk).
    static Bytes sealEnvelope(const Bytes& envelope, const Key& key);

    struct Opened {
        std::uint8_t version = 0;
        std::uint8_t type = 0;
        std::uint8_t reserve[2] = {0, 0};
        Bytes body;
    };
    // Nothing, with the reason in *why, for a datagram that is not Base64 text or has no body.
    // Trailing "=" bytes are padding down to the envelope length of a known type at its padded
    // length; otherwise every trailing 0x3D goes.
    static std::optional<Opened> open(const Bytes& datagram, const Key& key, std::string* why);

    // One text slot: the text, a NUL when shorter than the slot, then zeros (plain) or "q_7^"
    // repeated from the byte after the NUL (padded). The text must fit.
    static void putText(Bytes& body, std::size_t offset, std::size_t width, std::string_view text,
                        bool padded);
    // The bytes before the first NUL of the slot, if they are UTF-8.
    static std::optional<std::string> readText(const Bytes& body, std::size_t offset, std::size_t width);
    static bool isUtf8(std::string_view bytes);

    // The body of a discovery exactly as a phone sends it.
    static Bytes discoveryBody();

    struct Slot {
        const char* name;
        std::size_t offset, width;
        bool padded;
    };
    static const std::array<Slot, 5> kAnswerSlots;
    static const std::array<Slot, 13> kIdentitySlots;
};

}  // namespace sandbox
