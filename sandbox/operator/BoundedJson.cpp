#include "sandbox/operator/BoundedJson.h"

namespace sandbox {

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth, std::string* error) {
    bool tooDeep = false;
    // The parser itself keeps its levels on the heap; turning down an array or object that opens
    // past the cap keeps everything inside it from being built.
    const auto limit = [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event != nlohmann::json::parse_event_t::object_start &&
            event != nlohmann::json::parse_event_t::array_start)
            return true;
        if (depth < maxDepth) return true;
        tooDeep = true;
        return false;
    };
    nlohmann::json json = nlohmann::json::parse(text, limit, /*allow_exceptions*/ false);
    if (tooDeep) {
        if (error) *error = "nested deeper than " + std::to_string(maxDepth) + " levels";
        return std::nullopt;
    }
    if (json.is_discarded()) {
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    return json;
}

}  // namespace sandbox
