/*
 * Builds fonts and measures text with them; every measurement goes through TextLayout, so these
 * calls give the same numbers a full layout would.
 */
#include "kit/ui/Font.h"

#include "kit/ui/TextLayout.h"

namespace kit {

Font Font::named(const std::string& name, double size) {
    // Any name containing "Bold" selects the bold face: "Helvetica-Bold" is bold, "Helvetica" is
    // not.
    return Font(name, size, name.find("Bold") != std::string::npos);
}

Font Font::systemFont(double size) {
    return Font(".SystemFont", size, false);
}

Font Font::boldSystemFont(double size) {
    return Font(".SystemFont-Bold", size, true);
}

Font Font::withSize(double size) const {
    return Font(name_, size, bold_);
}

double Font::lineHeight() const {
    // lineHeight and ascender each ask TextLayout for the metrics afresh on every call.
    double ascent = 0, descent = 0;
    TextLayout::metrics(*this, ascent, descent);
    return ascent + descent;
}

double Font::ascender() const {
    double ascent = 0, descent = 0;
    TextLayout::metrics(*this, ascent, descent);
    return ascent;
}

Size Font::sizeOfText(const std::string& text, double width, LineBreakMode mode, int maxLines) const {
    // Each call builds a fresh layout and reads only its size.
    return TextLayout(text, *this, width, mode, maxLines, TextAlignment::Left).size();
}

int Font::lineCount(const std::string& text, double width, LineBreakMode mode, int maxLines) const {
    return TextLayout(text, *this, width, mode, maxLines, TextAlignment::Left).lineCount();
}

}  // namespace kit
