// The sandbox's strict form decoder on arbitrary bytes: it must never crash, hang or leak;
// whatever it accepts has unique, non-empty UTF-8 names and values, and survives the app's
// encoding and a second decoding unchanged.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "sandbox/operator/FormDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = sandbox::FormDecoder::decode(body);
    if (!result.ok) {
        if (result.error.empty()) __builtin_trap();
        return 0;
    }
    std::set<std::string> names;
    for (const auto& [name, value] : result.fields) {
        if (name.empty() || !names.insert(name).second) __builtin_trap();
        if (!sandbox::FormDecoder::isValidUtf8(name) || !sandbox::FormDecoder::isValidUtf8(value))
            __builtin_trap();
    }
    const auto again = sandbox::FormDecoder::decode(sandbox::FormDecoder::encode(result.fields));
    if (!again.ok || again.fields != result.fields) __builtin_trap();
    return 0;
}
