// Voice files as they arrive from the chat server: AmrCodec::decode on arbitrary bytes never
// crashes, refuses with a reason, gives whole 20 ms frames, and what it accepts codes again into
// a file of the same length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/audio/AmrCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto samples = kit::AmrCodec::decode(bytes);
    if (!samples) {
        if (samples.error().empty()) std::abort();
        return 0;
    }
    if (samples->size() % 160 != 0) std::abort();
    auto again = kit::AmrCodec::decode(kit::AmrCodec::encode(*samples));
    if (!again || again->size() != samples->size()) std::abort();
    return 0;
}
