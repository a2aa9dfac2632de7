#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit {
class Config;
}

// The configuration keys the app cannot run without: the web API's signature and cipher, the chat
// service, the venue network's packet key and the two payment services. A file that lacks one is
// refused at start, naming what it lacks, rather than running on empty values that fail later
// without a word.
const std::vector<std::string>& requiredConfigurationKeys();

// Why `config` cannot run the app ("… lacks a, b"), or nothing when it can. An empty text counts
// as missing. Only key names are given, never values.
std::optional<std::string> configurationProblem(const kit::Config& config);
