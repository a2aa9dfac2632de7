// The operator sandbox's state file (kept between runs, possibly damaged): it is loaded or refused
// with a reason, never a crash, and a loaded state saves and loads back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox/operator/OperatorModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto model =
        sandbox::OperatorModel::fromText(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!model) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const nlohmann::json saved = model->toJson();
    auto again = sandbox::OperatorModel::fromText(saved.dump(), &error);
    if (!again || again->toJson() != saved) __builtin_trap();
    return 0;
}
