// The address the payment client opens the app with: any text is an answer for this app, a pay
// answer it cannot read, or not ours; never a crash. A pay answer's code is what "ret" says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/services/payments/WeChatCallback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    auto answer = kit::WeChatCallback::read(url, "wx1234567890abcdef");
    if (!answer) return 0;
    if (url.rfind("wx1234567890abcdef://", 0) != 0) __builtin_trap();
    if (*answer && (*answer)->isPayResponse && url.find("ret=") == std::string::npos) __builtin_trap();
    return 0;
}
