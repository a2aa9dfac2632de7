#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Finds the links in a text, as the platform's link detector does: addresses with a scheme
// ("https://…", "ftp://…", "mailto:…"), addresses that start with "www." (given "http://") and
// e-mail addresses (given "mailto:"). Trailing punctuation is not part of a link. Ranges count
// UTF-16 code units, as the platform's texts do.
class DataDetector {
public:
    struct Match {
        std::size_t location = 0;  // UTF-16 units
        std::size_t length = 0;
        std::string url;  // the address the link opens
        bool operator==(const Match&) const = default;
    };

    static std::vector<Match> links(std::string_view text);
};

}  // namespace kit
