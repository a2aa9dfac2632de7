// The configuration file a deployment supplies: any bytes are loaded or refused with the earlier
// values kept, and the parameter cipher's IV halves (two 64-bit halves as hexadecimal texts) are
// read as an IV of 16 bytes or refused, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {
const std::string& file() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovidra-fuzz-config-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern + "/config.json";
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto& config = kit::Config::shared();
    config.load(file());
    for (const auto& iv : {MyAESCrypt::encryptionIv(), MyAESCrypt::decryptionIv()}) {
        if (iv && iv->size() != 16) __builtin_trap();
    }
    // With a usable IV the cipher round-trips; without one it gives nothing.
    const std::string cipher = MyAESCrypt::encrypt("11010519491231002X", "key");
    if (!cipher.empty() && MyAESCrypt::decryptionIv() == MyAESCrypt::encryptionIv() &&
        MyAESCrypt::decrypt(cipher, "key") != "11010519491231002X") {
        __builtin_trap();
    }
    return 0;
}
