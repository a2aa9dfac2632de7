/*
 * Builds and reads venue-network datagrams for the venue box. key() derives a 16-byte XOR key from
 * a seed, the phone's address and its port text. seal() wraps a body in a four-byte envelope, XORs
 * it with that key, pads it with '=' bytes to a multiple of three and Base64-encodes it. open()
 * reverses those steps, using the type byte to tell padding from data. putText and readText fill
 * and read the fixed-width text slots laid out in kAnswerSlots and kIdentitySlots, and isUtf8
 * checks every text that is read.
 */
#include "sandbox/venue_box/BoxCodec.h"

#include <algorithm>

#include "kit/crypto/Digest.h"

namespace sandbox {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: 'A' gives 0, 'a' gives 26 and '0' gives 52; anything else, '=' included,
// gives -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void xorWith(BoxCodec::Bytes& bytes, const BoxCodec::Key& key) {
    // The key repeats every 16 bytes, so byte 17 is XORed with key[1] again; applying this twice
    // restores the input.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % 16];
}

}  // namespace

// The slots tile the answer body without gaps: 16+64+16+8+32 ends at 136, which is kAnswerLength.
const std::array<BoxCodec::Slot, 5> BoxCodec::kAnswerSlots = {{
    {"unitCode", 0, 16, false},
    {"unitName", 16, 64, true},
    {"serverIp", 80, 16, false},
    {"serverPort", 96, 8, false},
    {"randomCode", 104, 32, false},
}};

// These offsets run contiguously too, and randomCode ends at 524+32 = 556, which is
// kIdentityLength.
const std::array<BoxCodec::Slot, 13> BoxCodec::kIdentitySlots = {{
    {"OvidraID", 0, 64, false},
    {"userName", 64, 32, true},
    {"roomNum", 96, 16, true},
    {"sex", 112, 4, false},
    {"certificateType", 116, 4, false},
    {"certificateNo", 120, 32, true},
    {"country", 152, 32, true},
    {"address", 184, 256, true},
    {"mobileNo", 440, 16, true},
    {"mac", 456, 20, false},
    {"ip", 476, 16, false},
    {"remark", 492, 32, true},
    {"randomCode", 524, 32, true},
}};

// Any type above 3 gives nothing, which open treats as an unknown type whose trailing '=' bytes
// are all stripped.
std::optional<std::size_t> BoxCodec::bodyLength(std::uint8_t type) {
    switch (type) {
        case 0:
            return kDiscoveryLength;
        case 1:
            return kAnswerLength;
        case 2:
            return kIdentityLength;
        case 3:
            return kResultLength;
        default:
            return std::nullopt;
    }
}

BoxCodec::Key BoxCodec::key(std::string_view seed, std::string_view phoneAddress, std::string_view portText) {
    Bytes material(seed.begin(), seed.end());
    material.push_back(0);
    Bytes address(16, 0), port(8, 0);
    std::copy_n(phoneAddress.begin(), std::min<std::size_t>(16, phoneAddress.size()), address.begin());
    std::copy_n(portText.begin(), std::min<std::size_t>(8, portText.size()), port.begin());
    material.insert(material.end(), address.begin(), address.end());
    material.insert(material.end(), port.begin(), port.end());
    const auto digest = kit::Digest::md5(std::span<const std::uint8_t>(material));
    Key key{};
    // 0xFF minus a byte equals its bitwise complement, so the key is the inverted MD5 digest.
    for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0xFF - digest.at(i));
    return key;
}

std::string BoxCodec::base64(const Bytes& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Missing bytes of a short final group count as zero; a single byte 0x4D encodes as
        // "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::optional<BoxCodec::Bytes> BoxCodec::unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // '=' is allowed only in the third and fourth places of the final quartet, so "A=B=" and
        // "AB=C" are rejected.
        const bool last = i + 4 == text.size();
        int v[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pads;
            } else {
                if (pads > 0) return std::nullopt;  // a character after "="
                v[k] = sextet(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Padding sextets are zero, and the bytes they would produce are dropped by the pad count
        // below: one '=' keeps two bytes and two keep one.
        const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pads < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pads < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

BoxCodec::Bytes BoxCodec::sealEnvelope(const Bytes& envelope, const Key& key) {
    Bytes scrambled = envelope;
    xorWith(scrambled, key);
    while (scrambled.size() % 3 != 0) scrambled.push_back('=');
    const std::string text = base64(scrambled);
    return Bytes(text.begin(), text.end());
}

BoxCodec::Bytes BoxCodec::seal(std::uint8_t type, const Bytes& body, const Key& key) {
    Bytes envelope = {0, type, 0, 0};
    envelope.insert(envelope.end(), body.begin(), body.end());
    return sealEnvelope(envelope, key);
}

std::optional<BoxCodec::Opened> BoxCodec::open(const Bytes& datagram, const Key& key, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (datagram.empty()) return fail("empty datagram");
    const std::string text(datagram.begin(), datagram.end());
    // Base64 text is plain ASCII, so this check gives non-UTF-8 input its own failure reason
    // before decoding.
    if (!isUtf8(text)) return fail("datagram is not UTF-8");
    auto bytes = unbase64(text);
    if (!bytes) return fail("datagram is not Base64");
    std::size_t keep = 0;
    if (bytes->size() >= 2) {
        // The type is unscrambled with key[1] before the filler is removed, because the filler
        // follows the envelope while the type sits in byte 1.
        if (auto body = bodyLength(static_cast<std::uint8_t>((*bytes)[1] ^ key[1]))) {
            const std::size_t envelope = *body + 4;
            // Only a datagram of exactly the padded length keeps the full envelope, so scrambled
            // data that ends in 0x3D bytes survives. A discovery decodes to 70 bytes and keeps 68,
            // and an answer decodes to 141 and keeps 140.
            if (bytes->size() == (envelope + 2) / 3 * 3) keep = envelope;
        }
    }
    while (bytes->size() > keep && bytes->back() == '=') bytes->pop_back();
    xorWith(*bytes, key);
    // A header with no body, four bytes or fewer after stripping, is rejected.
    if (bytes->size() <= 4) return fail("no body after the envelope header");
    Opened opened;
    opened.version = (*bytes)[0];
    opened.type = (*bytes)[1];
    opened.reserve[0] = (*bytes)[2];
    opened.reserve[1] = (*bytes)[3];
    opened.body.assign(bytes->begin() + 4, bytes->end());
    return opened;
}

void BoxCodec::putText(Bytes& body, std::size_t offset, std::size_t width, std::string_view text,
                       bool padded) {
    // Longer text is cut to the slot width, and the caller must ensure that offset + width fits
    // inside body.
    const std::size_t n = std::min(text.size(), width);
    std::fill_n(body.begin() + static_cast<std::ptrdiff_t>(offset), width, 0);
    std::copy_n(text.begin(), n, body.begin() + static_cast<std::ptrdiff_t>(offset));
    if (!padded) return;
    static constexpr char kFiller[] = "q_7^";
    // The filler starts one byte past the text, leaving the NUL from the zero fill in place, so
    // "abc" in an 8-byte slot gives abc, NUL, then q_7^. Text of width-1 bytes keeps only the NUL,
    // and full-width text gets neither.
    for (std::size_t i = offset + n + 1, k = 0; i < offset + width; ++i, ++k) body[i] = kFiller[k % 4];
}

std::optional<std::string> BoxCodec::readText(const Bytes& body, std::size_t offset, std::size_t width) {
    if (offset + width > body.size()) return std::nullopt;
    std::string text;
    // Reading stops at the first NUL, so padded filler is never returned; a full-width text yields
    // all width bytes.
    for (std::size_t i = offset; i < offset + width && body[i] != 0; ++i) text += static_cast<char>(body[i]);
    if (!isUtf8(text)) return std::nullopt;
    return text;
}

bool BoxCodec::isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned c = static_cast<unsigned char>(bytes[i]);
        std::size_t more;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            // Stray continuation bytes and lead bytes F8 to FF end up here.
            return false;
        }
        // A lead byte needs all its continuation bytes inside the string, so a sequence cut off at
        // the end fails.
        if (i + more >= bytes.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, surrogates and values beyond U+10FFFF fail; the bytes C0 80 decode to 0,
        // below the two-byte minimum of 0x80.
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

BoxCodec::Bytes BoxCodec::discoveryBody() {
    Bytes body(kDiscoveryLength, 0);
    // "kelvor-wlan-product" is 19 bytes, so byte 19 stays NUL and the filler runs from byte 20 to
    // byte 63.
    putText(body, 0, kDiscoveryLength, "kelvor-wlan-product", true);
    return body;
}

}  // namespace sandbox
