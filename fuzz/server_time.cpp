// Date and time texts from servers: the operator's "time" (a number or a text) and the dates the
// app parses with a pattern. A reading is either refused or a finite moment inside the range the
// day limits rely on; a parsed date formats back without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/foundation/Dates.h"
#include "kit/foundation/Json.h"
#include "net/ServerTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const kit::Value& time : {kit::Value(text), kit::Json::read("{\"time\":" + text + "}").value_or(kit::Value())["time"]}) {
        if (auto seconds = ServerTime::seconds(time)) {
            if (!(*seconds >= 946684800 && *seconds < 4102444800)) __builtin_trap();
            if (kit::Dates::format(*seconds, "yyyy-MM-dd").size() != 10) __builtin_trap();
        }
    }
    for (std::string_view pattern : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss"}) {
        if (auto parsed = kit::Dates::parse(text, pattern)) kit::Dates::format(*parsed, pattern);
    }
    return 0;
}
