#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sandbox {

// JSON from outside (the state file, a posted record, the back office's words) read with a cap on
// its nesting. nlohmann copies, compares and writes a value by recursing once per level, so a value
// nested a hundred thousand deep ends the process on its first copy; a text deeper than `maxDepth`
// levels of arrays and objects is refused like one that is not JSON, and none of its deep part is
// ever built. Nothing, with the reason in *error, when the text is refused.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, int maxDepth,
                                               std::string* error = nullptr);

}  // namespace sandbox
