// Json::read on arbitrary bytes: it must never crash, hang or leak, must give only objects or
// arrays, and whatever it accepts must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = kit::Json::read(text);
    if (!value) return 0;
    if (!value->isDict() && !value->isArray()) __builtin_trap();
    for (const std::string& written : {kit::Json::write(*value), kit::Json::writePretty(*value)}) {
        auto again = kit::Json::read(written);
        if (!again || !(*again == *value)) __builtin_trap();
    }
    return 0;
}
