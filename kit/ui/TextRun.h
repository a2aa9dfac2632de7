#pragma once

#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Font.h"

namespace kit {

// A stretch of text in its own font and colour; a text of several runs is drawn and measured as
// one paragraph (one layout), so runs of different sizes share the same baseline.
struct TextRun {
    std::string text;
    Font font;
    Color color = Color::black();
    bool underline = false;  // a single line under the run (links)
};

using TextRuns = std::vector<TextRun>;

// The runs' texts joined.
inline std::string joinedText(const TextRuns& runs) {
    std::string all;
    for (const auto& run : runs) all += run.text;
    return all;
}

}  // namespace kit
