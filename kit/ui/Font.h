#pragma once

#include <string>

#include "kit/ui/Geometry.h"
#include "kit/ui/TextTypes.h"

namespace kit {

// A font by name and size in points. Every name maps to the pinned files chosen by
// resources/fonts/fonts.conf (Liberation Sans for Latin text, WenQuanYi Micro Hei for Chinese, Noto
// Color Emoji for emoji), so
// measuring the same text gives the same numbers on every machine. Names containing "Bold"
// ("Helvetica-Bold", "HelveticaNeue-Bold") and the bold system font use the bold face.
class Font {
public:
    Font() = default;
    static Font named(const std::string& name, double size);
    static Font systemFont(double size);
    static Font boldSystemFont(double size);

    const std::string& name() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    Font withSize(double size) const;

    // Height of one line of text (ascent + descent of the Latin face).
    double lineHeight() const;
    double ascender() const;

    // The size text takes when laid out within `width` points (0 or less = unbounded, one line per
    // paragraph) with at most `maxLines` lines (0 = no limit). Sizes are exact fractions of a point.
    Size sizeOfText(const std::string& text, double width = 0, LineBreakMode mode = LineBreakMode::WordWrap,
                    int maxLines = 0) const;
    // The number of lines the same layout takes.
    int lineCount(const std::string& text, double width, LineBreakMode mode = LineBreakMode::WordWrap,
                  int maxLines = 0) const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, double size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}
    std::string name_ = ".SystemFont";
    double size_ = 17;
    bool bold_ = false;
};

}  // namespace kit
