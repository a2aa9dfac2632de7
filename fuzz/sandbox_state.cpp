// The operator sandbox's state file (kept between runs, possibly damaged): it is loaded or refused
// with a reason, never a crash, and a loaded state saves and loads back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/operator/OperatorModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions*/ false);
    if (json.is_discarded()) return 0;
    std::string error;
    auto model = sandbox::OperatorModel::fromJson(json, &error);
    if (!model) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const nlohmann::json saved = model->toJson();
    auto again = sandbox::OperatorModel::fromJson(saved, &error);
    if (!again || again->toJson() != saved) __builtin_trap();
    return 0;
}
